/*
 * Builds and inserts one audit_log row for a password-vault tool call, handing back the database's
 * or random source's error instead of throwing.
 */
#include "vault/agent_access/audit.hpp"

#include <string>

#include "platform/uuid.hpp"
#include "vault/db/query.hpp"

namespace vault::agent_access {

std::expected<void, db::DbError> write_audit_log(db::Connection& db, std::string_view tool,
                                                 std::string_view resource_id, std::string_view client_name) {
  auto id = platform::random_uuid_v4();
  // A failed random source stops before any statement runs, so no row is attempted without an id.
  if (!id) return std::unexpected(db::DbError{"no random row id: " + id.error().message()});
  const std::string action = "mcp:" + std::string(tool);
  const std::string details = "client=" + std::string(client_name);
  // created_at is SQLite's datetime('now'), UTC text, not the UnixClock the checks read.
  return db::execute(db,
                     "INSERT INTO audit_log (id, action, resource_type, resource_id, details, created_at) "
                     "VALUES (?, ?, 'mcp_access', ?, ?, datetime('now'))",
                     {std::string_view(*id), std::string_view(action), resource_id, std::string_view(details)});
}

}  // namespace vault::agent_access
