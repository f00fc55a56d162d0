/*
 * Reads the agent_settings row once and gives that same row, or null when there is none, to the
 * switch, policy and anomaly readers, so all three read one state of the row.
 */
#include "vault/agent_access/settings.hpp"

#include "vault/agent_access/switches.hpp"

namespace vault::agent_access {

std::expected<AgentSettings, db::DbError> read_agent_settings(db::Connection& db) {
  auto statement = db.prepare("SELECT * FROM agent_settings WHERE id = 1");
  if (!statement) return std::unexpected(statement.error());
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(has_row.error());
  std::optional<db::Row> row;
  if (*has_row) row.emplace(statement->row());
  // With no row, null is passed, and each reader falls back to its own defaults.
  const db::Row* found = row ? &*row : nullptr;
  return AgentSettings{.switch_off = switches_from_row(found),
                       .policy = mcp_policy_from_row(found),
                       .anomaly = anomaly_settings_from_row(found)};
}

}  // namespace vault::agent_access
