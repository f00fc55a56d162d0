#pragma once
// The reads of the secret, environment, project and status tools (a tool call's run in its
// transaction, status's on a connection of its own), and the decrypting loops over their rows,
// which run once that transaction has committed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/crypto/data_key.hpp"
#include "vault/db/connection.hpp"
#include "vault/mcp/protocol/rpc.hpp"
#include "vault/mcp/secrets/env_export_format.hpp"
#include "vault/mcp/secrets/secret_tool_replies.hpp"

namespace vault::mcp {

using StoredValue = std::vector<std::uint8_t>;

// The stored value of the first row of (project, key), or nothing when there is none.
std::expected<std::optional<StoredValue>, RpcError> find_secret_value(db::Connection& connection,
                                                                      std::string_view project_id,
                                                                      std::string_view key);

// Key names and secret types of a project, by key name.
std::expected<SecretListRows, RpcError> list_secret_keys(db::Connection& connection, std::string_view project_id);

struct StoredSecretRow {
  std::string key_name;
  StoredValue encrypted_value;
};
enum class RowOrder { AsStored, ByKeyName };

// Every secret of a project, collected before the caller goes on.
std::expected<std::vector<StoredSecretRow>, RpcError> project_secrets(db::Connection& connection,
                                                                      std::string_view project_id, RowOrder order);

// Decrypts a secret and sets it as the process variable named after its key. Decryption:
// -32603 "Decryption error: <text>", nothing set.
std::expected<void, RpcError> inject_secret(std::string_view key, const StoredValue& stored,
                                            const crypto::DataKey& data_key);

struct InjectOutcome {
  std::int32_t injected = 0;
  std::vector<std::string> failed_keys;  // values that did not decrypt, in row order
};
// Sets every row's variable in row order; a row that does not decrypt is skipped and named. A
// variable the platform refuses ends the loop with its error; the ones set before stay set.
std::expected<InjectOutcome, RpcError> inject_secrets(const std::vector<StoredSecretRow>& rows,
                                                      const crypto::DataKey& data_key);

// The rows that decrypt, as (key, value) pairs in row order; the others are left out unnamed.
SecretPairs decrypt_pairs(const std::vector<StoredSecretRow>& rows, const crypto::DataKey& data_key);

// (id, name) of every project by name; NULL reads as "".
std::expected<ProjectRows, RpcError> projects_by_name(db::Connection& connection);

struct ProjectRoot {
  std::string id;
  std::string name;
  std::optional<std::string> root_path;
};
// The projects with a non-empty root path, in the order stored.
std::expected<std::vector<ProjectRoot>, RpcError> project_roots(db::Connection& connection);

// Whether "SELECT 1" answers.
bool database_answers(db::Connection& connection);

// The row of `token_hash` for the status report, revoked or not; nothing when it is missing, the
// query fails or a column cannot be read in its form.
std::optional<StatusFacts::TokenRow> status_token_row(db::Connection& connection, std::string_view token_hash);

}  // namespace vault::mcp
