#pragma once
// Reading JSON text from outside (a file the desktop application wrote, its replies) with a
// nesting limit and error texts that say where the text went wrong; and writing such a document
// back as it was read.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace app_link {

struct JsonError {
  std::string description;  // "EOF while parsing a value", "trailing characters", ...
  std::size_t line = 1;     // 1-based
  std::size_t column = 0;   // bytes into the line, up to and including the offending one
  // "<description> at line <line> column <column>"
  std::string text() const;
};

inline constexpr int kMaxJsonDepth = 128;

struct JsonDocument {
  nlohmann::json value;
  // Members of the top-level object as written, duplicates counted (the value keeps the last of
  // equal names). 0 when the value is not an object.
  std::size_t top_level_members = 0;
  // The text of the first number that `value` does not hold exactly: a whole number beyond 64
  // bits, or more digits than a double keeps (so "1.50" is exact, "0.30000000000000001" is not).
  // Empty when every number is held as written.
  std::string first_inexact_number;
};

// Exactly one JSON value, optionally surrounded by blanks, tabs, carriage returns and line feeds.
// Containers nested deeper than `max_depth` are refused, and so is a number beyond the range of a
// double ("number out of range"), like any malformed text. Time grows linearly with the text.
// The text must be valid UTF-8.
std::expected<JsonDocument, JsonError> parse_json(std::string_view text,
                                                  int max_depth = kMaxJsonDepth);

// A value that parse_json read (members may have been set since) written as the library's
// dump(2) writes it, two blanks of indent per level, except that a whole number read as "-0" is
// written back as "-0" rather than "0". The library holds the whole numbers it reads without a
// sign as unsigned ones, so a signed zero can only have been read as "-0".
std::string dump_as_read(const nlohmann::json& value);

}  // namespace app_link
