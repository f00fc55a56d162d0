#pragma once
// The agent switches of the vault: `enabled`, `agent_tool_access_enabled` and `mcp_enabled` of
// the settings row, and a project's own `agent_enabled`. Read afresh on every call (the settings
// row once, at the gate: settings.hpp): the desktop application may change them at any time.

#include <expected>
#include <optional>
#include <string_view>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/settings.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

inline constexpr const char* kBridgeDisabledText = "Agent bridge is disabled in settings";
inline constexpr const char* kToolAccessDisabledText = "Agentic tool access is disabled in settings";
inline constexpr const char* kMcpDisabledText = "MCP server is disabled in settings";

// Nothing when the three switches are on; otherwise the text of the first that is off, in the
// order above (one of the three texts), or the library's error for the first that cannot be
// read: an "off" text is only ever given for a value that was read. Each column, found by its
// name in any letter case, is read on its own:
//  * `enabled` by value: on with no row or the value 1; NULL and every other integer off; a
//    value that is no 32-bit integer, or a vault without the column, is an error.
//  * `agent_tool_access_enabled` by value: on with no row, the value 1, or a vault older than
//    the column; NULL, any other integer and a value of another form are off.
//  * `mcp_enabled` by truth: on only when the row holds a non-zero integer; no row, no column,
//    NULL, 0 and a value of another form are off.
// `row` is the settings row, null when the vault has none.
std::expected<std::optional<const char*>, db::DbError> switches_from_row(const db::Row* row);

// The same on the settings row read from `db`; a query that fails (a busy or locked database, a
// missing table) is an error with the library's text.
std::expected<std::optional<const char*>, db::DbError> first_switch_off(db::Connection& db);

// The switches of `settings` as the gate answers them: the refusal with the switch's text, or the
// failure "Agent settings error: <the library's text>".
std::optional<AccessError> agent_switches_refusal(const AgentSettings& settings);

// `agent_enabled` of the project, read by value: on with no such project or the value 1. A
// failed query, or a value that is no 32-bit integer, is an error with the library's text.
std::expected<bool, db::DbError> read_project_agent_enabled(db::Connection& db, std::string_view project_id);

}  // namespace vault::agent_access
