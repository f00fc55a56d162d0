#pragma once
// Statements of the tools' own work, with every database failure already in the form the tools
// report: -32603 "Database error: <the database layer's text>".

#include <expected>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "vault/db/connection.hpp"
#include "vault/mcp/tool_work.hpp"

namespace vault::mcp {

template <typename T>
std::unexpected<WorkError> db_failure(const std::expected<T, vault::db::DbError>& failed) {
  return std::unexpected(database_error(failed.error()));
}

// A prepared statement with its parameters bound in order.
inline std::expected<vault::db::Statement, WorkError> prepared(vault::db::Connection& db, std::string_view sql,
                                                               std::initializer_list<vault::db::Bound> values) {
  auto statement = db.prepare(sql);
  if (!statement) return db_failure(statement);
  if (auto bound = statement->bind_all(values); !bound) return db_failure(bound);
  return std::move(*statement);
}

// Steps to the next row: true when there is one.
inline std::expected<bool, WorkError> next_row(vault::db::Statement& statement) {
  auto stepped = statement.step();
  if (!stepped) return db_failure(stepped);
  return *stepped;
}

// The statement standing on its first row, or nothing when it yields none.
inline std::expected<std::optional<vault::db::Statement>, WorkError> first_row(
    vault::db::Connection& db, std::string_view sql, std::initializer_list<vault::db::Bound> values) {
  auto statement = prepared(db, sql, values);
  if (!statement) return std::unexpected(statement.error());
  auto found = next_row(*statement);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::nullopt;
  return std::optional<vault::db::Statement>(std::move(*statement));
}

}  // namespace vault::mcp
