#include "vault/agent_access/switches.hpp"

#include <string>

#include "vault/agent_access/settings.hpp"
#include "vault/db/query.hpp"

namespace vault::agent_access {
namespace {

// One switch: its reading of the row, and what no row and no column mean. An unreadable value
// is the reading's to decide: an error, or off.
struct Switch {
  std::string_view column;
  std::expected<bool, db::DbError> (db::Row::*read)(db::Row::Column) const;
  bool unreadable_is_error;
  bool without_row;
  std::optional<bool> without_column;  // none: a vault without the column is an error
  const char* off_text;
};

constexpr Switch kSwitches[] = {
    {"enabled", &db::Row::switch_by_value, true, true, std::nullopt, kBridgeDisabledText},
    {"agent_tool_access_enabled", &db::Row::switch_by_value, false, true, true, kToolAccessDisabledText},
    {"mcp_enabled", &db::Row::switch_by_truth, false, false, false, kMcpDisabledText},
};

}  // namespace

std::expected<std::optional<const char*>, db::DbError> first_switch_off(db::Connection& db) {
  for (const Switch& s : kSwitches) {
    std::expected<bool, db::DbError> value = false;
    auto found = read_setting(db, s.column, [&](const db::Row& row) { value = (row.*s.read)(0); });
    if (!found) return std::unexpected(found.error());
    bool on = false;
    switch (*found) {
      case SettingFound::NoRow: on = s.without_row; break;
      case SettingFound::NoColumn:
        if (!s.without_column) return std::unexpected(db::DbError{"no such column: " + std::string(s.column)});
        on = *s.without_column;
        break;
      case SettingFound::Row:
        if (!value && s.unreadable_is_error) return std::unexpected(value.error());
        on = value.value_or(false);
        break;
    }
    if (!on) return s.off_text;
  }
  return std::nullopt;
}

std::optional<AccessError> agent_switches_refusal(db::Connection& db) {
  auto off = first_switch_off(db);
  if (!off) return settings_error(off.error());
  if (*off) return refused(**off);
  return std::nullopt;
}

std::expected<bool, db::DbError> read_project_agent_enabled(db::Connection& db, std::string_view project_id) {
  const auto by_value = [](const db::Row& row) { return row.switch_by_value(0); };
  auto on = db::query_one(db, "SELECT agent_enabled FROM projects WHERE id = ?", {project_id}, by_value);
  if (!on) return std::unexpected(on.error());
  return on->value_or(true);
}

}  // namespace vault::agent_access
