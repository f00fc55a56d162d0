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

std::string dotenv_quoted(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

// Whether python-dotenv reads `value` written bare back as it is: it takes the rest of the line,
// cuts it at white space followed by '#' (a comment), strips white space from either end, and
// takes a leading quote for the start of a quoted value. A blank or '=' inside is kept.
bool reads_back_bare(std::string_view value) {
  if (value.find_first_of("\n\r") != std::string_view::npos) return false;
  if (value.starts_with('"') || value.starts_with('\'')) return false;
  bool after_white_space = false;
  for (std::size_t pos = 0; pos < value.size();) {
    if (!code_point_length(value, pos)) {
      ++pos;
      after_white_space = false;
      continue;
    }
    const bool at_start = pos == 0;
    const char32_t c = next_code_point(value, pos);
    if (dotenv_white_space(c)) {
      if (at_start) return false;
      after_white_space = true;
      continue;
    }
    if (c == U'#' && after_white_space) return false;
    after_white_space = false;
  }
  return !after_white_space;
}

}  // namespace

std::optional<DotenvValueFault> dotenv_value_fault(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return DotenvValueFault::Nul;
  if (value.ends_with('\\') && !reads_back_bare(value)) return DotenvValueFault::TrailingBackslash;
  return std::nullopt;
}

std::optional<std::string> dotenv_value(std::string_view value, DotenvForm form) {
  if (dotenv_value_fault(value)) return std::nullopt;
  if (form == DotenvForm::Bare || value.ends_with('\\')) return std::string(value);
  return dotenv_quoted(value);
}

}  // namespace text
