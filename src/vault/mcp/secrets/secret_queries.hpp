#pragma once
// The reads of the secret, environment, project and status tools (a tool call's run in its
// transaction, status's on a connection of its own).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/db/connection.hpp"
#include "vault/mcp/protocol/rpc.hpp"
#include "vault/mcp/secrets/secret_tool_replies.hpp"
#include "vault/mcp/shared/secret_environment.hpp"  // StoredSecretRow

namespace vault::mcp {

using StoredValue = std::vector<std::uint8_t>;

// The stored value of the first row of (project, key), or nothing when there is none.
std::expected<std::optional<StoredValue>, RpcError> find_secret_value(db::Connection& connection,
                                                                      std::string_view project_id,
                                                                      std::string_view key);

// Key names and secret types of a project, by key name.
std::expected<SecretListRows, RpcError> list_secret_keys(db::Connection& connection, std::string_view project_id);

enum class RowOrder { AsStored, ByKeyName };

// Every secret of a project (StoredSecretRow), collected before the caller goes on.
std::expected<std::vector<StoredSecretRow>, RpcError> project_secrets(db::Connection& connection,
                                                                      std::string_view project_id, RowOrder order);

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
