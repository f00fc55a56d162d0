#include "vault/agent_access/settings.hpp"

#include <string>

namespace vault::agent_access {

std::expected<SettingFound, db::DbError> read_setting(db::Connection& db, std::string_view column,
                                                      const std::function<void(const db::Row&)>& read) {
  auto statement = db.prepare("SELECT " + std::string(column) + " FROM agent_settings WHERE id = 1");
  if (!statement) {
    if (statement.error().message.starts_with("no such column")) return SettingFound::NoColumn;
    return std::unexpected(statement.error());
  }
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return SettingFound::NoRow;
  read(statement->row());
  return SettingFound::Row;
}

std::expected<void, db::DbError> read_settings_row(db::Connection& db,
                                                   const std::function<void(const db::Row*)>& read) {
  auto statement = db.prepare("SELECT * FROM agent_settings WHERE id = 1");
  if (!statement) return std::unexpected(statement.error());
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) {
    read(nullptr);
    return {};
  }
  const db::Row row = statement->row();
  read(&row);
  return {};
}

}  // namespace vault::agent_access
