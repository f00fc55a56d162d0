#pragma once

#include <string>

namespace vault::db {

// A failed statement or a value that cannot be read in its column's form. The tools report the
// text after their own "Database error: ".
struct DbError {
  std::string message;
};

}  // namespace vault::db
