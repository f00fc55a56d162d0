/*
 * Decides the agent switches from the settings row by walking a fixed table in order and stopping
 * at the first switch that is off or cannot be read. first_switch_off and agent_switches_refusal
 * wrap that result for a connection and for the gate. read_project_agent_enabled reads one
 * project's switch, with on as its default.
 */
#include "vault/agent_access/switches.hpp"

#include <string>

#include "vault/db/query.hpp"

namespace vault::agent_access {
namespace {

// One switch: its column, its reading of the row, and what no row and no column mean. An
// unreadable value is the reading's to decide: an error, or off.
struct Switch {
  std::string_view column;
  // Points to the Row reader for this switch: switch_by_value or switch_by_truth.
  std::expected<bool, db::DbError> (db::Row::*read)(db::Row::Column) const;
  bool unreadable_is_error;
  bool without_row;
  std::optional<bool> without_column;  // none: a vault without the column is an error
  const char* off_text;
};

// Table order sets precedence: when both enabled and mcp_enabled are off, only the bridge text is
// given.
constexpr Switch kSwitches[] = {
    {"enabled", &db::Row::switch_by_value, true, true, std::nullopt, kBridgeDisabledText},
    {"agent_tool_access_enabled", &db::Row::switch_by_value, false, true, true, kToolAccessDisabledText},
    {"mcp_enabled", &db::Row::switch_by_truth, false, false, false, kMcpDisabledText},
};

}  // namespace

std::expected<std::optional<const char*>, db::DbError> switches_from_row(const db::Row* row) {
  for (const Switch& s : kSwitches) {
    bool on = false;
    if (!row) {
      on = s.without_row;
    } else if (!row->has_column(s.column)) {
      // Only enabled has no without_column value, so only its missing column is an error.
      if (!s.without_column) return std::unexpected(db::DbError{"no such column: " + std::string(s.column)});
      on = *s.without_column;
    } else {
      auto value = (row->*s.read)(s.column);
      // For the other two switches, a value that cannot be read falls through to value_or(false)
      // and reads as off.
      if (!value && s.unreadable_is_error) return std::unexpected(value.error());
      on = value.value_or(false);
    }
    // The first switch that is off ends the walk; later switches are not read, so their errors are
    // never reported.
    if (!on) return s.off_text;
  }
  return std::nullopt;
}

std::expected<std::optional<const char*>, db::DbError> first_switch_off(db::Connection& db) {
  auto settings = read_agent_settings(db);
  if (!settings) return std::unexpected(settings.error());
  return settings->switch_off;
}

std::optional<AccessError> agent_switches_refusal(const AgentSettings& settings) {
  // A read error comes before any off text and gives a failure rather than a refusal.
  if (!settings.switch_off) return settings_error(settings.switch_off.error());
  if (*settings.switch_off) return refused(**settings.switch_off);
  return std::nullopt;
}

std::expected<bool, db::DbError> read_project_agent_enabled(db::Connection& db, std::string_view project_id) {
  const auto by_value = [](const db::Row& row) { return row.switch_by_value(0); };
  auto on = db::query_one(db, "SELECT agent_enabled FROM projects WHERE id = ?", {project_id}, by_value);
  if (!on) return std::unexpected(on.error());
  // When no project matches, query_one gives an empty optional, which reads as on.
  return on->value_or(true);
}

}  // namespace vault::agent_access
