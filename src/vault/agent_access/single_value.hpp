#pragma once
// The first row's value of a one-column query, read in the form the caller names.

#include <expected>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "vault/db/connection.hpp"

namespace vault::agent_access::detail {

// The statement of a query without parameters, stepped onto its first row; nothing when the
// query fails or returns no row.
inline std::optional<db::Statement> first_row(db::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  if (!statement) return std::nullopt;
  auto has_row = statement->step();
  if (!has_row || !*has_row) return std::nullopt;
  return std::move(*statement);
}

// Nothing when the query returns no row.
template <typename Read>
auto first_value(db::Connection& db, std::string_view sql, std::initializer_list<db::Bound> values, Read read)
    -> std::expected<std::optional<typename decltype(read(std::declval<const db::Row&>()))::value_type>, db::DbError> {
  using Value = typename decltype(read(std::declval<const db::Row&>()))::value_type;
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_all(values); !bound) return std::unexpected(bound.error());
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::optional<Value>();
  auto value = read(statement->row());
  if (!value) return std::unexpected(value.error());
  return std::optional<Value>(std::move(*value));
}

}  // namespace vault::agent_access::detail
