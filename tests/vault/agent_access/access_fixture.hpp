#pragma once
// Helpers for the agent access tests: a fixed clock, one-value queries on a fixture vault, and
// connections of their own for tests that run several threads.

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/db/connection.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace access_test {

inline constexpr std::int64_t kNow = 1'800'000'000;

// The fixture's records of an agent token row and of the settings row, named through the
// functions that take them.
template <typename>
struct record_of;
template <typename R, typename C, typename A>
struct record_of<R (C::*)(A)> {
  using type = std::remove_cvref_t<A>;
};
using TokenRow = record_of<decltype(&vault_test::VaultFixture::agent_token)>::type;
using SettingsRow = record_of<decltype(&vault_test::VaultFixture::settings)>::type;

inline vault::agent_access::UnixClock at(std::int64_t t) {
  return [t] { return t; };
}

// The first column of the first row, as text ("NULL" for NULL, integers in decimal); "no row"
// when there is none.
inline std::string value(vault::db::Connection& db, std::string_view sql,
                         std::initializer_list<vault::db::Bound> values = {}) {
  auto statement = db.prepare(sql);
  if (!statement) throw std::runtime_error(statement.error().message);
  if (!statement->bind_all(values)) throw std::runtime_error("bind");
  auto has_row = statement->step();
  if (!has_row) throw std::runtime_error(has_row.error().message);
  if (!*has_row) return "no row";
  sqlite3_stmt* s = statement->handle();
  if (sqlite3_column_type(s, 0) == SQLITE_NULL) return "NULL";
  return reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
}

// Another connection to the fixture's file, waiting up to 10 s for a lock like the pool does.
inline vault::db::Connection second_connection(const vault_test::VaultFixture& fixture) {
  auto db = vault::db::Connection::open(fixture.path().string()).value();
  sqlite3_busy_timeout(db.handle(), 10'000);
  return db;
}

// Renames every column of the fixture's settings table to the same name in upper case, or with
// its letters alternating upper and lower case (`mixed`): SQL names match in any case.
inline void settings_columns_in_case(vault_test::VaultFixture& fixture, bool mixed = false) {
  std::vector<std::string> names;
  auto statement = fixture.db().prepare("SELECT name FROM pragma_table_info('agent_settings')").value();
  while (statement.step().value()) names.push_back(statement.row().text(0).value());
  for (const std::string& name : names) {
    std::string renamed = name;
    for (std::size_t i = 0; i < renamed.size(); ++i) {
      if (!mixed || i % 2 == 0) renamed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(renamed[i])));
    }
    fixture.exec("ALTER TABLE agent_settings RENAME COLUMN " + name + " TO " + renamed);
  }
}

// A refusal or failure as a tool call answers it: -32001 for a refusal, -32603 for a failure.
inline std::string show(const vault::agent_access::AccessError& e) {
  return (e.kind == vault::agent_access::AccessError::Kind::Refused ? "-32001 " : "-32603 ") + e.message;
}

}  // namespace access_test
