#pragma once
// The password-vault tools' own work on the `passwords` table: the one statement of each tool,
// the TOTP code, the credential variable and the reply texts. Each function runs on one borrowed
// connection once the caller's gate, audit row, rate limit and pool (and, where named,
// data-key) tests have passed. No reply carries a password or a TOTP seed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vault/crypto/data_key.hpp"
#include "vault/db/connection.hpp"
#include "vault/generator/random_source.hpp"
#include "vault/mcp/frame/access_frame.hpp"

namespace vault::mcp {

// Whole seconds since the Unix epoch.
using UnixClock = std::function<std::uint64_t()>;
std::uint64_t system_unix_seconds();

inline constexpr std::string_view kCredentialVariablePrefix = "KELDRIS_CRED_";

// "Credential "<id>" not found."
std::string credential_not_found(std::string_view credential_id);

// get_totp: the entry's current six-digit code and the seconds it stays valid. The clock is read
// once, after the entry was found and its seed tested.
WorkResult totp_for_credential(vault::db::Connection& db, std::string_view credential_id,
                               const vault::crypto::DataKey& key, const UnixClock& clock = system_unix_seconds);

// get_credential: the entry's password set as the variable named by credential_variable_name in
// this process's environment; the reply names the variable, never the password.
WorkResult inject_credential(vault::db::Connection& db, std::string_view credential_id,
                             const vault::crypto::DataKey& key);

// KELDRIS_CRED_ and the entry's name upper-cased (full Unicode mapping), blanks and hyphens made
// underscores.
std::string credential_variable_name(std::string_view entry_name);

// list_credentials: one page of entries by name (20 by default, at most 100), metadata only.
WorkResult credential_page(vault::db::Connection& db, const std::optional<std::string>& folder_id,
                            std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset);

// search_vault: entries whose name, URL or user name is LIKE %query% (10 by default, at most 50).
WorkResult search_credentials(vault::db::Connection& db, std::string_view query, std::optional<std::uint32_t> limit);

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
