#pragma once
// The one error of the database layer: SQLite's own text for a failed statement, or ours for a
// value that cannot be read in its column's form. Callers add their fixed prefix when they
// answer with it; nothing here is outside input.

#include <string>

namespace vault::db {

// A failed statement or a value that cannot be read in its column's form.
struct DbError {
  std::string message;
};

// How the error is told to an agent: "Database error: <the text>".
inline std::string database_error_text(const DbError& error) { return "Database error: " + error.message; }

}  // namespace vault::db
