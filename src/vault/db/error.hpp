#pragma once
// The one error of the database layer: SQLite's own text for a failed statement, or ours for a
// value that cannot be read in its column's form. Callers add their fixed prefix when they
// answer with it; nothing here is outside input.

#include <string>

namespace vault::db {

// A failed statement or a value that cannot be read in its column's form. The tools report the
// text after their own "Database error: ".
struct DbError {
  std::string message;
};

}  // namespace vault::db
