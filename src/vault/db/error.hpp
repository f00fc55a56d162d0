#pragma once
// The one error of the database layer: SQLite's own text for a failed statement, or ours for a
// value that cannot be read in its column's form. Callers add their fixed prefix when they
// answer with it; nothing here is outside input.

#include <string>

namespace vault::db {

// A failed statement or a value that cannot be read in its column's form. `code` is SQLite's
// extended result code for a failed statement, 0 for the errors of this layer.
struct DbError {
  std::string message;
  int code = 0;
};

// Whether the vault refused the statement for good: a constraint, a trigger's RAISE, a mismatched
// type, a missing table or column. Trying the same write again will not change the answer, unlike
// a busy or locked vault, a full disk or an I/O error.
bool refused_for_good(const DbError& error);

// How the error is told to an agent: "Database error: <the text>".
inline std::string database_error_text(const DbError& error) { return "Database error: " + error.message; }

}  // namespace vault::db
