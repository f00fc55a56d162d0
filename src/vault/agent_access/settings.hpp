#pragma once
// The vault's agent settings row (`agent_settings`, id = 1), read once for a tool call, at its
// gate: one "SELECT *" serves the three agent switches (switches.hpp), the MCP policy
// (policy.hpp) and the anomaly settings (anomaly.hpp) for every step of the call. A column is
// found by its name in any letter case, as SQL names are; each is read on its own terms, stated
// beside its reader: a column the vault lacks keeps its own default, and a value of the wrong
// form reads as its own rule says (it loosens nothing) without changing how the others read.

#include <expected>
#include <optional>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/anomaly.hpp"
#include "vault/agent_access/policy.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

struct AgentSettings {
  // The text of the first agent switch that is off, nothing when all three are on, or the error
  // of a switch that cannot be read (switches.hpp).
  std::expected<std::optional<const char*>, db::DbError> switch_off;
  McpPolicy policy;
  AnomalySettings anomaly;
};

// One read of the row ("SELECT * FROM agent_settings WHERE id = 1"); no row reads as each
// column's own rule for no row says. A failed query (a busy or locked vault, a missing table) is an error with
// the library's text.
std::expected<AgentSettings, db::DbError> read_agent_settings(db::Connection& db);

// How settings that could not be read answer a check: the failure "Agent settings error: <text>".
inline AccessError settings_error(const db::DbError& error) { return internal("Agent settings error: " + error.message); }

}  // namespace vault::agent_access
