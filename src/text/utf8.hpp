#pragma once
// UTF-8 checks and walking by code point.

#include <cstddef>
#include <optional>
#include <string_view>

namespace text {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The same check over text that arrives in pieces: a code point may be split between two.
class Utf8Check {
 public:
  // False at the first fault (and the check is then over).
  bool feed(std::string_view bytes);
  // True when no code point was left unfinished.
  bool complete() const { return need_ == 0; }

 private:
  bool step(unsigned char c);
  bool expect(int need, unsigned char low, unsigned char high);

  int need_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// Byte length of the well-formed code point starting at `pos`, or nothing when the bytes there
// are not one.
std::optional<std::size_t> code_point_length(std::string_view bytes, std::size_t pos);

// Decodes the code point at `pos` (which must be well-formed) and advances `pos` past it.
char32_t next_code_point(std::string_view bytes, std::size_t& pos);

// Number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view valid_utf8);

// The longest prefix of `valid_utf8` that is at most `max_bytes` long and ends on a code-point
// boundary.
std::string_view truncate_at_boundary(std::string_view valid_utf8, std::size_t max_bytes);

}  // namespace text
