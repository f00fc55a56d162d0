#include "text/dotenv.hpp"

#include <array>

namespace text {

bool dotenv_key_fits_line(std::string_view key) {
  // The single-byte breaks, '=' and NUL; then U+0085, U+2028 and U+2029 by their UTF-8 bytes.
  if (key.find_first_of(std::string_view("\n\v\f\r=\0", 6)) != std::string_view::npos) return false;
  static constexpr std::array<std::string_view, 3> kUnicodeBreaks = {"\xC2\x85", "\xE2\x80\xA8",
                                                                     "\xE2\x80\xA9"};
  for (std::string_view line_break : kUnicodeBreaks) {
    if (key.find(line_break) != std::string_view::npos) return false;
  }
  return true;
}

std::string dotenv_quoted(std::string_view text, CarriageReturn carriage_return) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\r' && carriage_return == CarriageReturn::Escaped) {
      out += "\\r";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace text
