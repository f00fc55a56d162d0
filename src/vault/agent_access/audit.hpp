#pragma once
// The audit row of a password-vault tool call.

#include <expected>
#include <string_view>

#include "vault/db/connection.hpp"

namespace vault::agent_access {

// One `audit_log` row: a new random UUID, "mcp:<tool>", 'mcp_access', `resource_id`,
// "client=<client_name>" and the database's datetime('now'). A row that cannot be written is an
// error with the library's text (or the random source's): the caller hands nothing out.
std::expected<void, db::DbError> write_audit_log(db::Connection& db, std::string_view tool,
                                                 std::string_view resource_id, std::string_view client_name);

}  // namespace vault::agent_access
