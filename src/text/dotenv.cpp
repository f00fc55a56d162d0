#include "text/dotenv.hpp"

#include "text/unicode_properties.hpp"
#include "text/utf8.hpp"

namespace text {

bool dotenv_white_space(char32_t c) { return is_white_space(c) || (c >= 0x1C && c <= 0x1F); }

std::optional<std::string_view> dotenv_key_refusal(std::string_view key) {
  // The single-byte breaks, '=' and NUL; then U+0085, U+2028 and U+2029 by their UTF-8 bytes.
  if (key.find_first_of(std::string_view("\n\v\f\r=\0", 6)) != std::string_view::npos ||
      key.find("\xC2\x85") != std::string_view::npos ||
      key.find("\xE2\x80\xA8") != std::string_view::npos ||
      key.find("\xE2\x80\xA9") != std::string_view::npos) {
    return "it holds a line break, '=' or NUL";
  }
  if (key.starts_with('\'') || key.starts_with('"')) return "it begins with a quote";
  for (std::size_t pos = 0; pos < key.size();) {
    if (!code_point_length(key, pos)) {
      ++pos;
      continue;
    }
    const char32_t c = next_code_point(key, pos);
    if (c == U'#' || dotenv_white_space(c)) return "it holds white space or '#'";
  }
  return std::nullopt;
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
