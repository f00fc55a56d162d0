#pragma once
// One column of the vault's agent settings row (`agent_settings`, id = 1), read on its own: a
// column the vault lacks, or holds in another form, never changes how the others read.

#include <expected>
#include <functional>
#include <string_view>

#include "vault/agent_access/access_error.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

enum class SettingFound {
  Row,       // the row exists; `read` was handed it
  NoRow,     // the vault has no settings row
  NoColumn,  // the vault is older than the column
};

// Runs "SELECT <column> FROM agent_settings WHERE id = 1" (`column` is one of this program's own
// names, never outside input) and hands the row to `read` when there is one. A failed query is
// an error with the library's text (a busy or locked database, a missing table), except a
// missing column, which is NoColumn.
std::expected<SettingFound, db::DbError> read_setting(db::Connection& db, std::string_view column,
                                                      const std::function<void(const db::Row&)>& read);

// Runs "SELECT * FROM agent_settings WHERE id = 1" and hands `read` the row, or null when the
// vault has no settings row; a column the vault lacks is simply not in the row
// (db::Row::has_column). A failed query is an error with the library's text, and `read` is not
// called.
std::expected<void, db::DbError> read_settings_row(db::Connection& db,
                                                   const std::function<void(const db::Row*)>& read);

// How a setting that could not be read answers a check: the failure "Agent settings error: <text>".
inline AccessError settings_error(const db::DbError& error) { return internal("Agent settings error: " + error.message); }

}  // namespace vault::agent_access
