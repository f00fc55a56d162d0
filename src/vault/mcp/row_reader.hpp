#pragma once
// Running a query with bound parameters and reading every row it gives.

#include <expected>
#include <initializer_list>
#include <string_view>

#include "vault/db/connection.hpp"

namespace vault::mcp {

// Hands each row of `sql` to `read_row`, which returns std::expected<void, db::DbError>; the
// first failure, of the statement or of a row, ends the reading with that error.
template <typename ReadRow>
std::expected<void, db::DbError> each_row(db::Connection& connection, std::string_view sql,
                                          std::initializer_list<db::Bound> parameters, ReadRow read_row) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_all(parameters); !bound) return bound;
  for (;;) {
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(stepped.error());
    if (!*stepped) return {};
    if (auto read = read_row(statement->row()); !read) return read;
  }
}

}  // namespace vault::mcp
