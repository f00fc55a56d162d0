#pragma once
// Running one query with bound parameters: the statement on its first row, every row in turn,
// one value, or a statement run for its effect. Every failure, of the statement or of a row, is
// the database layer's error.

#include <expected>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vault/db/connection.hpp"

namespace vault::db {

// A prepared statement with `values` bound to its parameters in order.
inline std::expected<Statement, DbError> prepare_bound(Connection& db, std::string_view sql,
                                                       std::initializer_list<Bound> values) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_all(values); !bound) return std::unexpected(bound.error());
  return std::move(*statement);
}

// The statement standing on its first row, or nothing when it yields none.
inline std::expected<std::optional<Statement>, DbError> first_row(Connection& db, std::string_view sql,
                                                                  std::initializer_list<Bound> values = {}) {
  auto statement = prepare_bound(db, sql, values);
  if (!statement) return std::unexpected(statement.error());
  auto stepped = statement->step();
  if (!stepped) return std::unexpected(stepped.error());
  if (!*stepped) return std::nullopt;
  return std::optional<Statement>(std::move(*statement));
}

// The first row read by `read` (a Row to std::expected<T, DbError>), or nothing when there is
// no row.
template <typename Read>
auto query_one(Connection& db, std::string_view sql, std::initializer_list<Bound> values, Read read)
    -> std::expected<std::optional<typename std::invoke_result_t<Read, const Row&>::value_type>, DbError> {
  using Value = typename std::invoke_result_t<Read, const Row&>::value_type;
  auto found = first_row(db, sql, values);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<Value>();
  auto value = read((*found)->row());
  if (!value) return std::unexpected(value.error());
  return std::optional<Value>(std::move(*value));
}

// Hands each row to `read_row` (a Row to std::expected<void, DbError>); the first failure ends
// the reading with its error.
template <typename ReadRow>
std::expected<void, DbError> for_each_row(Connection& db, std::string_view sql, std::initializer_list<Bound> values,
                                          ReadRow read_row) {
  auto statement = prepare_bound(db, sql, values);
  if (!statement) return std::unexpected(statement.error());
  for (;;) {
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(stepped.error());
    if (!*stepped) return {};
    if (auto read = read_row(statement->row()); !read) return read;
  }
}

// Runs a statement that yields no row (INSERT, UPDATE, DELETE).
inline std::expected<void, DbError> execute(Connection& db, std::string_view sql, std::initializer_list<Bound> values) {
  auto statement = prepare_bound(db, sql, values);
  if (!statement) return std::unexpected(statement.error());
  return statement->run();
}

}  // namespace vault::db
