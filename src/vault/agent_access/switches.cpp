#include "vault/agent_access/switches.hpp"

#include "vault/db/query.hpp"

namespace vault::agent_access {
namespace {

const auto kByValue = [](const db::Row& row) { return row.switch_by_value(0); };
const auto kByTruth = [](const db::Row& row) { return row.switch_by_truth(0); };

}  // namespace

std::expected<bool, db::DbError> read_agent_enabled(db::Connection& db) {
  auto on = db::query_one(db, "SELECT enabled FROM agent_settings WHERE id = 1", {}, kByValue);
  if (!on) return std::unexpected(on.error());
  return on->value_or(true);
}

bool read_agent_tool_access_enabled(db::Connection& db) {
  auto statement = db.prepare("SELECT agent_tool_access_enabled FROM agent_settings WHERE id = 1");
  if (!statement) return statement.error().message.starts_with("no such column");
  auto has_row = statement->step();
  if (!has_row) return false;
  if (!*has_row) return true;
  return statement->row().switch_by_value(0).value_or(false);
}

bool read_mcp_enabled(db::Connection& db) {
  auto on = db::query_one(db, "SELECT mcp_enabled FROM agent_settings WHERE id = 1", {}, kByTruth);
  return on && on->value_or(false);
}

std::expected<bool, db::DbError> read_project_agent_enabled(db::Connection& db, std::string_view project_id) {
  auto on = db::query_one(db, "SELECT agent_enabled FROM projects WHERE id = ?", {project_id}, kByValue);
  if (!on) return std::unexpected(on.error());
  return on->value_or(true);
}

}  // namespace vault::agent_access
