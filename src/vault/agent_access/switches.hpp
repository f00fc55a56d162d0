#pragma once
// The agent switches of the vault: the row id = 1 of `agent_settings`, and a project's own
// `agent_enabled`. Read afresh on every call; the desktop application may change them at any time.

#include <expected>
#include <string_view>

#include "vault/db/connection.hpp"

namespace vault::agent_access {

// `enabled`, read by value: on with no row or the value 1; NULL and every other integer off. A
// failed query, or a value that is no 32-bit integer, is an error with the library's text.
std::expected<bool, db::DbError> read_agent_enabled(db::Connection& db);

// `agent_tool_access_enabled`: on with no row or the value 1; NULL, any other integer and a value
// that is no 32-bit integer are off. A failed query is off too (fail closed), except a vault
// older than the column ("no such column"), which reads as on. Never an error.
bool read_agent_tool_access_enabled(db::Connection& db);

// `mcp_enabled`, read by truth: on only when the row exists and holds a non-zero integer. No
// row, NULL, 0, a value of another storage class and a failed query are all off.
bool read_mcp_enabled(db::Connection& db);

// `agent_enabled` of the project, read by value: on with no such project or the value 1. A
// failed query, or a value that is no 32-bit integer, is an error with the library's text.
std::expected<bool, db::DbError> read_project_agent_enabled(db::Connection& db, std::string_view project_id);

}  // namespace vault::agent_access
