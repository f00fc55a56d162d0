#pragma once
// The reply texts of the secret, environment and project tools. None of them ever takes a
// secret value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/mcp/secrets/secret_upsert.hpp"

namespace vault::mcp {

std::string secret_injected_reply(std::string_view key);
std::string secret_not_found_reply(std::string_view key);

// (key name, secret type) rows in query order.
using SecretListRows = std::vector<std::pair<std::string, std::optional<std::string>>>;
std::string secrets_list_reply(const SecretListRows& rows);

std::string secret_stored_reply(std::string_view key, UpsertAction action);

// The lines of generate_and_store_secret: what was stored under which key, the generator's
// summary, and the signing secret's key when it was stored too.
struct GeneratedStore {
  std::string_view key;
  UpsertAction action;
  std::string_view type;
  std::string_view summary;
};
struct SigningSecretStore {
  std::string_view key;
  UpsertAction action;
};
std::string generated_stored_reply(const GeneratedStore& stored, const std::optional<SigningSecretStore>& signing);

std::string env_inject_reply(std::int32_t injected, const std::vector<std::string>& failed_keys);

// (id, name) of the accessible projects in query order.
using ProjectRows = std::vector<std::pair<std::string, std::string>>;
std::string projects_list_reply(const ProjectRows& projects);

std::string project_detected_reply(std::string_view id, std::string_view name);
std::string no_project_for_path_reply(std::string_view path);
std::string unresolved_path_reply(std::string_view path, std::string_view os_error);

// What the status report found; each part absent where it was not looked at.
struct StatusFacts {
  enum class Database { NotInitialized, Connected, ConnectionError };
  struct TokenRow {
    std::string permissions;
    std::optional<std::int64_t> expires_at;
    std::optional<std::int32_t> revoked;
  };
  struct Policy {
    std::string_view write_policy;        // "allow", "confirm" or "deny"
    std::string_view destructive_policy;  // likewise
    bool prompt_guard_enabled = true;
  };

  Database database = Database::NotInitialized;
  bool vault_unlocked = false;
  bool token_configured = false;
  // Looked up only with a token and a pool: a row, or nothing (not found, query failed,
  // unreadable row).
  std::optional<std::optional<TokenRow>> token_lookup;
  std::optional<Policy> policy;  // absent without a pool
  std::int64_t now = 0;          // Unix seconds
};

// The report's lines, joined by line feeds.
std::string status_report(const StatusFacts& facts);

}  // namespace vault::mcp
