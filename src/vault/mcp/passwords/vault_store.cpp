/*
 * Runs the password-vault tools' statements and builds their replies. Each read function runs one
 * statement through the db helpers, maps any database failure to -32603 with db_failure, and
 * returns an empty result for a missing entry. totp_reply and credential_reply then decrypt the
 * secret data with the data key and overwrite each plaintext with OPENSSL_cleanse, through Wiped
 * or directly, before returning. Request limits are clamped here.
 */
#include "vault/mcp/passwords/vault_store.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

#include "text/unicode_properties.hpp"
#include "vault/crypto/cipher.hpp"
#include "vault/crypto/totp.hpp"
#include "vault/db/contract.hpp"
#include "vault/db/query.hpp"
#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/shared/password_length.hpp"
#include "vault/mcp/shared/secret_environment.hpp"

namespace vault::mcp {
namespace {

using vault::db::Connection;
using vault::db::DbError;
using vault::db::Row;

// Seconds one TOTP code stays valid; the clock divided by this is the code's counter.
constexpr std::uint64_t kTotpStep = 30;
// Defaults for an absent limit, and the ceilings a larger limit is cut to, for listing and for
// searching.
constexpr std::uint32_t kListDefault = 20;
constexpr std::uint32_t kListMax = 100;
constexpr std::uint32_t kSearchDefault = 10;
constexpr std::uint32_t kSearchMax = 50;

// Plain text that held a secret is overwritten before its memory is given back.
class Wiped {
 public:
  // Keeps a reference, so the string must outlive the guard; at scope end it overwrites as many
  // bytes as the string then holds.
  explicit Wiped(std::string& text) : text_(text) {}
  // Not copyable, so each guarded string has exactly one guard.
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { OPENSSL_cleanse(text_.data(), text_.size()); }

 private:
  std::string& text_;
};

// The secret data of a found entry, decrypted and read.
std::expected<vault::db::PasswordSecretData, RpcError> secret_data(const std::vector<std::uint8_t>& stored,
                                                                    const vault::crypto::DataKey& key) {
  // A decryption failure becomes -32603 "Decryption error: ..." before any plaintext exists.
  auto plaintext = vault::crypto::decrypt_value(stored, key);
  if (!plaintext) return std::unexpected(decryption_error(plaintext.error()));
  // The guard is destroyed after the return value has been built, so the parser reads the
  // plaintext first and every return path wipes it.
  Wiped wipe(*plaintext);
  return vault::db::read_password_secret_data(*plaintext);
}

// Every row of a query over (password_id, name, url, username).
std::expected<std::vector<CredentialRow>, RpcError> credential_rows(Connection& db, std::string_view sql,
                                                                     std::initializer_list<vault::db::Bound> values) {
  std::vector<CredentialRow> rows;
  // A failed column read hands its database error back to for_each_row instead of pushing a
  // partial row.
  auto read = db::for_each_row(db, sql, values, [&](const Row& row) -> std::expected<void, DbError> {
    auto id = row.text(0);
    if (!id) return std::unexpected(id.error());
    auto name = row.text(1);
    if (!name) return std::unexpected(name.error());
    // URL and user name may be NULL and are read as absent; id and name must be text.
    auto url = row.optional_text(2);
    if (!url) return std::unexpected(url.error());
    auto username = row.optional_text(3);
    if (!username) return std::unexpected(username.error());
    rows.push_back({std::move(*id), std::move(*name), std::move(*url), std::move(*username)});
    return {};
  });
  // Any database failure, whether from the statement or from a column, becomes -32603.
  if (!read) return db_failure(read);
  return rows;
}

std::string_view flag(bool on) { return on ? "true" : "false"; }

}  // namespace

std::string credential_not_found(std::string_view credential_id) {
  return "Credential \"" + std::string(credential_id) + "\" not found.";
}

std::expected<std::optional<StoredCredential>, RpcError> read_credential_seed(Connection& db,
                                                                              std::string_view credential_id) {
  auto statement = db::first_row(db, "SELECT name, encrypted_data FROM passwords WHERE password_id = ?", {credential_id});
  if (!statement) return db_failure(statement);
  // A missing row is not an error: the result is empty, and totp_reply answers with the not-found
  // text.
  if (!*statement) return std::nullopt;
  const Row row = (*statement)->row();
  auto name = row.text(0);
  if (!name) return db_failure(name);
  auto stored = row.bytes(1);
  if (!stored) return db_failure(stored);
  // URL and user name stay absent here, because this tool only needs the name and the secret data.
  return StoredCredential{.name = std::move(*name), .encrypted_data = std::move(*stored)};
}

WorkResult totp_reply(const std::optional<StoredCredential>& entry, std::string_view credential_id,
                      const vault::crypto::DataKey& key, const UnixClock& clock) {
  // A missing entry is an ordinary reply text, not an RPC error.
  if (!entry) return credential_not_found(credential_id);
  auto data = secret_data(entry->encrypted_data, key);
  if (!data) return std::unexpected(data.error());
  // This tool never uses the password, but it is decrypted along with the seed and must be wiped
  // too.
  Wiped wipe_password(data->password);
  // A seed that cleans up to nothing names no key: no code is ever made with an empty one.
  if (!data->totp_secret || vault::crypto::totp_seed_is_blank(*data->totp_secret)) {
    // A seed that is present but blank has no guard yet, so it is overwritten here before
    // returning.
    if (data->totp_secret) OPENSSL_cleanse(data->totp_secret->data(), data->totp_secret->size());
    return "No TOTP configured for credential \"" + entry->name + "\".";
  }
  // From here on, every return wipes the seed, a TOTP failure included.
  Wiped wipe_seed(*data->totp_secret);

  // A clock before the epoch reads as the epoch: the code's counter is never negative.
  const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::int64_t>(clock(), 0));
  // Example: now 95 gives counter 3 and 25 seconds left, and now 90 gives counter 3 and 30, so the
  // value runs from 1 to 30 and is never 0.
  const std::uint64_t seconds_left = kTotpStep - now % kTotpStep;
  auto code = map_totp_error(vault::crypto::generate_totp_code(*data->totp_secret, now / kTotpStep));
  if (!code) return std::unexpected(code.error());
  return "TOTP for \"" + entry->name + "\":\nCode: " + *code + "\nExpires in: " + std::to_string(seconds_left) +
         " seconds";
}

// Example: "my-api key" becomes MY-API KEY and then KELDRIS_CRED_MY_API_KEY. Other characters pass
// through, so a name holding '=' yields a variable that set_secret_variable refuses.
std::string credential_variable_name(std::string_view entry_name) {
  std::string name = text::to_upper_full(entry_name);
  std::ranges::replace(name, ' ', '_');
  std::ranges::replace(name, '-', '_');
  return std::string(kCredentialVariablePrefix) + name;
}

std::expected<std::optional<StoredCredential>, RpcError> read_credential(Connection& db,
                                                                         std::string_view credential_id) {
  auto statement = db::first_row(db, "SELECT name, url, username, encrypted_data FROM passwords WHERE password_id = ?",
                            {credential_id});
  if (!statement) return db_failure(statement);
  if (!*statement) return std::nullopt;
  const Row row = (*statement)->row();
  auto name = row.text(0);
  if (!name) return db_failure(name);
  auto url = row.optional_text(1);
  if (!url) return db_failure(url);
  auto username = row.optional_text(2);
  if (!username) return db_failure(username);
  auto stored = row.bytes(3);
  if (!stored) return db_failure(stored);
  // Positional initialization, so the order must match StoredCredential's members: name, url,
  // username, encrypted_data.
  return StoredCredential{std::move(*name), std::move(*url), std::move(*username), std::move(*stored)};
}

WorkResult credential_reply(const std::optional<StoredCredential>& entry, std::string_view credential_id,
                            const vault::crypto::DataKey& key) {
  if (!entry) return credential_not_found(credential_id);
  auto data = secret_data(entry->encrypted_data, key);
  if (!data) return std::unexpected(data.error());
  Wiped wipe_password(data->password);
  // This tool does not need the TOTP seed, so it is overwritten at once.
  if (data->totp_secret) OPENSSL_cleanse(data->totp_secret->data(), data->totp_secret->size());

  const std::string variable = credential_variable_name(entry->name);
  // The variable is set before the reply is built. If the platform refuses, the call fails, and
  // the password guard still wipes the plaintext.
  if (auto refused = set_secret_variable(variable, data->password); !refused) {
    return std::unexpected(refused.error());
  }

  // The reply gives only the variable's name and the entry's metadata.
  std::string reply = "Credential: " + entry->name + "\nID: " + std::string(credential_id) +
                      "\nPassword injected to env: " + variable;
  if (entry->username) reply += "\nUsername: " + *entry->username;
  if (entry->url) reply += "\nURL: " + *entry->url;
  return reply;
}

std::expected<std::vector<CredentialRow>, RpcError> read_credential_page(Connection& db,
                                                                         const std::optional<std::string>& folder_id,
                                                                         std::optional<std::uint32_t> limit,
                                                                         std::optional<std::uint32_t> offset) {
  // Example: limit 500 gives 100, no limit gives 20, and limit 0 gives no rows and so the "No
  // credentials found." reply.
  const auto page = static_cast<std::int64_t>(std::min(limit.value_or(kListDefault), kListMax));
  const auto skip = static_cast<std::int64_t>(offset.value_or(0));
  // Two statements, because the folder filter adds a placeholder; both order by name so that pages
  // follow one order.
  return folder_id ? credential_rows(db,
                                     "SELECT password_id, name, url, username FROM passwords WHERE folder_id = ? "
                                     "ORDER BY name ASC LIMIT ? OFFSET ?",
                                     {std::string_view(*folder_id), page, skip})
                   : credential_rows(db,
                                     "SELECT password_id, name, url, username FROM passwords "
                                     "ORDER BY name ASC LIMIT ? OFFSET ?",
                                     {page, skip});
}

std::string credential_page_reply(const std::vector<CredentialRow>& rows, std::optional<std::uint32_t> offset) {
  if (rows.empty()) return "No credentials found.";
  // The offset shown is the request's own, 0 when absent, not a count of rows.
  std::string reply = "Credentials (" + std::to_string(rows.size()) + " results, offset " +
                      std::to_string(offset.value_or(0)) + "):\n";
  for (const auto& r : rows) {
    reply += "\n- **" + r.name + "** (" + r.password_id + ")";
    if (r.username) reply += " | " + *r.username;
    if (r.url) reply += " | " + *r.url;
  }
  return reply;
}

std::expected<std::vector<CredentialRow>, RpcError> read_credential_matches(Connection& db, std::string_view query,
                                                                            std::optional<std::uint32_t> limit) {
  const auto most = static_cast<std::int64_t>(std::min(limit.value_or(kSearchDefault), kSearchMax));
  // The query keeps the LIKE meaning of "%" and "_" that agents rely on.
  const std::string pattern = "%" + std::string(query) + "%";
  return credential_rows(db,
                         "SELECT password_id, name, url, username FROM passwords "
                         "WHERE name LIKE ? OR url LIKE ? OR username LIKE ? ORDER BY name ASC LIMIT ?",
                         {std::string_view(pattern), std::string_view(pattern), std::string_view(pattern), most});
}

std::string search_reply(const std::vector<CredentialRow>& rows, std::string_view query) {
  // The query is echoed as given, without the added wildcards.
  if (rows.empty()) return "No credentials found matching \"" + std::string(query) + "\".";
  std::string reply = "Found " + std::to_string(rows.size()) + " credentials matching \"" + std::string(query) + "\":";
  for (const auto& r : rows) {
    reply += "\n\n- **" + r.name + "** (ID: " + r.password_id + ")";
    if (r.username) reply += "\n  Username: " + *r.username;
    if (r.url) reply += "\n  URL: " + *r.url;
  }
  return reply;
}

WorkResult generate_password_reply(const PasswordRequest& request, vault::generator::RandomSource& rng) {
  const std::uint32_t length = tool_password_length(request.length);
  const bool uppercase = request.uppercase.value_or(true);
  const bool lowercase = request.lowercase.value_or(true);
  const bool numbers = request.numbers.value_or(true);
  const bool symbols = request.symbols.value_or(true);
  std::string alphabet;
  if (uppercase) alphabet += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (lowercase) alphabet += "abcdefghijklmnopqrstuvwxyz";
  if (numbers) alphabet += "0123456789";
  // With all four classes enabled there are 26 + 26 + 10 + 26 = 88 characters to draw from.
  if (symbols) alphabet += kPasswordSymbols;
  // With all four classes off there is nothing to draw from, so the call is refused as invalid
  // params before any randomness is used.
  if (alphabet.empty()) return std::unexpected(RpcError{kInvalidParams, "At least one character type must be enabled"});
  std::string password;
  password.reserve(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    // Every index is drawn even if the source has already failed; the failure is read once
    // afterwards.
    password += alphabet[vault::generator::random_below(rng, alphabet.size())];
  }
  // A source the system refused gave no randomness: nothing drawn from it is handed out.
  if (const auto refused = rng.take_failure()) {
    // The drawn characters are overwritten before the error is returned.
    OPENSSL_cleanse(password.data(), password.size());
    return std::unexpected(RpcError{kInternalError, "Random source error: " + refused.message()});
  }
  std::string reply = "Generated password (" + std::to_string(length) + " characters, uppercase=" +
                      std::string(flag(uppercase)) + ", lowercase=" + std::string(flag(lowercase)) +
                      ", numbers=" + std::string(flag(numbers)) + ", symbols=" + std::string(flag(symbols)) +
                      "):\n\n" + password;
  // Only the working copy is overwritten; the returned reply holds its own copy of the password.
  OPENSSL_cleanse(password.data(), password.size());
  return reply;
}

}  // namespace vault::mcp
