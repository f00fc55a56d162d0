#pragma once
// The password-vault tools' own work on the `passwords` table: the one statement of each tool,
// run in its call's transaction, and what is made of what it read once that has committed (the
// TOTP code, the credential variable and the reply texts). No reply carries a password or a TOTP
// seed.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "vault/crypto/data_key.hpp"
#include "vault/db/connection.hpp"
#include "vault/generator/random_source.hpp"
#include "vault/mcp/frame/access_frame.hpp"

namespace vault::mcp {

using platform::UnixClock;

inline constexpr std::string_view kCredentialVariablePrefix = "KELDRIS_CRED_";

// "Credential "<id>" not found."
std::string credential_not_found(std::string_view credential_id);

// An entry of the `passwords` table as a tool reads it; its secret data still encrypted.
struct StoredCredential {
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> username;
  std::vector<std::uint8_t> encrypted_data;
};

// get_totp: the entry's name and secret data; nothing when there is no such entry.
std::expected<std::optional<StoredCredential>, RpcError> read_credential_seed(vault::db::Connection& db,
                                                                              std::string_view credential_id);
// The entry's current six-digit code and the seconds it stays valid. The clock is read once, after
// the entry was found and its seed tested.
WorkResult totp_reply(const std::optional<StoredCredential>& entry, std::string_view credential_id,
                      const vault::crypto::DataKey& key, const UnixClock& clock = platform::unix_now);

// get_credential: the whole entry; nothing when there is no such entry.
std::expected<std::optional<StoredCredential>, RpcError> read_credential(vault::db::Connection& db,
                                                                         std::string_view credential_id);
// The entry's password set as the variable named by credential_variable_name in this process's
// environment; the reply names the variable, never the password.
WorkResult credential_reply(const std::optional<StoredCredential>& entry, std::string_view credential_id,
                            const vault::crypto::DataKey& key);

// KELDRIS_CRED_ and the entry's name upper-cased (full Unicode mapping), blanks and hyphens made
// underscores.
std::string credential_variable_name(std::string_view entry_name);

// An entry's metadata, as the listing tools show it.
struct CredentialRow {
  std::string password_id;
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> username;
};

// list_credentials: one page of entries by name (20 by default, at most 100), metadata only.
std::expected<std::vector<CredentialRow>, RpcError> read_credential_page(vault::db::Connection& db,
                                                                         const std::optional<std::string>& folder_id,
                                                                         std::optional<std::uint32_t> limit,
                                                                         std::optional<std::uint32_t> offset);
std::string credential_page_reply(const std::vector<CredentialRow>& rows, std::optional<std::uint32_t> offset);

// search_vault: entries whose name, URL or user name is LIKE %query% (10 by default, at most 50).
std::expected<std::vector<CredentialRow>, RpcError> read_credential_matches(vault::db::Connection& db,
                                                                            std::string_view query,
                                                                            std::optional<std::uint32_t> limit);
std::string search_reply(const std::vector<CredentialRow>& rows, std::string_view query);

struct PasswordRequest {
  std::optional<std::uint32_t> length;
  std::optional<bool> uppercase;
  std::optional<bool> lowercase;
  std::optional<bool> numbers;
  std::optional<bool> symbols;
};

inline constexpr std::string_view kPasswordSymbols = "!@#$%^&*()-_=+[]{}|;:,.<>?";

// generate_password: 8 to 128 characters (20 by default), each drawn uniformly from the enabled
// classes; the reply shows the effective settings and the password.
WorkResult generate_password_reply(const PasswordRequest& request,
                                   vault::generator::RandomSource& rng = vault::generator::system_random());

}  // namespace vault::mcp
