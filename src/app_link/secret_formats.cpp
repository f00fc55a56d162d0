#include "app_link/secret_formats.hpp"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "text/dotenv.hpp"
#include "text/encoding.hpp"
#include "text/terminal_safe.hpp"
#include "text/unicode.hpp"
#include "text/unicode_properties.hpp"
#include "text/utf8.hpp"

namespace app_link {
namespace {


std::string hex_escape(char prefix, char32_t cp, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\%c%0*X", prefix, digits, static_cast<unsigned>(cp));
  return buffer;
}

// Words a YAML 1.1 reader turns into booleans or null.
bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_yaml_keyword(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kWords = {"y", "n", "yes", "no", "true",
                                                             "false", "on", "off", "null", "~"};
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (auto w : kWords) {
    if (lower == w) return true;
  }
  return false;
}

// The first and the last code point of `value` (not empty), when they are well-formed UTF-8.
std::optional<char32_t> first_code_point(std::string_view value) {
  if (!text::code_point_length(value, 0)) return std::nullopt;
  std::size_t pos = 0;
  return text::next_code_point(value, pos);
}

std::optional<char32_t> last_code_point(std::string_view value) {
  std::size_t start = value.size() - 1;
  // Back over at most three continuation bytes to where the last code point would begin.
  for (int back = 0;
       back < 3 && start > 0 && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80; ++back)
    --start;
  const auto length = text::code_point_length(value, start);
  if (!length || start + *length != value.size()) return std::nullopt;
  return text::next_code_point(value, start);
}

// Whether a value written bare would read back as something else.
bool needs_quotes(std::string_view value) {
  // Dotenv readers end a line at a carriage return too: unquoted, the rest of such a value
  // would be read as a line of its own, free to set any variable.
  if (value.find_first_of(" =#\n\r") != std::string_view::npos) return true;
  if (value.empty()) return false;
  // A leading quote starts a quoted value; white space at either end is taken off.
  if (value.front() == '"' || value.front() == '\'') return true;
  const auto first = first_code_point(value);
  const auto last = last_code_point(value);
  return (first && text::dotenv_white_space(*first)) || (last && text::dotenv_white_space(*last));
}

}  // namespace

bool env_key_writable(std::string_view key) {
  return !key.empty() && !text::dotenv_key_refusal(key);
}

std::optional<std::string> env_refusal(std::string_view key, std::string_view value) {
  if (!env_key_writable(key)) return "Secret key " + shown_key(key) + " cannot be written in env format";
  const auto fault = text::dotenv_value_fault(value);
  if (!fault) return std::nullopt;
  if (*fault == text::DotenvValueFault::Nul) {
    return "The value of secret key " + shown_key(key) + " holds a NUL byte and cannot be written in env format";
  }
  return "The value of secret key " + shown_key(key) +
         " ends with a backslash and cannot be written in env format";
}

std::string shown_key(std::string_view key) {
  const std::string quoted = nlohmann::json(std::string(key))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text::terminal_safe(quoted);
}

std::string env_line(std::string_view key, std::string_view value) {
  std::string line(key);
  line += '=';
  // Bare where python-dotenv reads the value back so; a value that ends with a backslash is
  // bare in any case (text::dotenv_value).
  const auto form = needs_quotes(value) ? text::DotenvForm::Quoted : text::DotenvForm::Bare;
  line += text::dotenv_value(value, form).value();
  line += '\n';
  return line;
}

std::string yaml_quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!text::code_point_length(text, pos)) {
      // Not UTF-8: keep the byte's value rather than emit an unreadable document.
      out += hex_escape('x', static_cast<unsigned char>(text[pos]), 2);
      ++pos;
      continue;
    }
    std::size_t start = pos;
    char32_t cp = text::next_code_point(text, pos);
    switch (cp) {
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case 0x85: out += "\\N"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      out += hex_escape('x', cp, 2);
    } else if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
      out += hex_escape('u', cp, 4);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out += '"';
  return out;
}

std::string yaml_scalar(std::string_view text) {
  if (text.empty() || is_yaml_keyword(text)) return yaml_quoted(text);
  // Indicators, and what could be read as a number, a date or a merge key.
  static constexpr std::string_view kBadFirst = "-?:,[]{}#&*!|>'\"%@`<=+.0123456789";
  if (kBadFirst.find(text.front()) != std::string_view::npos || text.back() == ':') {
    return yaml_quoted(text);
  }
  for (char c : text) {
    if (c <= 0x20 || c >= 0x7F) return yaml_quoted(text);
  }
  return std::string(text);
}

std::string yaml_entry(std::string_view indent, std::string_view key, std::string_view value) {
  // Counted in bytes, which are never fewer than the characters readers count.
  constexpr std::size_t kLongestImplicitKey = 1024;
  std::string entry(indent);
  if (key.size() > kLongestImplicitKey) {
    entry += "? ";
    entry += key;
    entry += '\n';
    entry += indent;
  } else {
    entry += key;
  }
  entry += ": ";
  entry += value;
  entry += '\n';
  return entry;
}

std::string yaml_line(std::string_view key, std::string_view value) {
  // Plain keys stay as they are; one that YAML would read differently (or that would break the
  // line: ": ", a line feed) is quoted.
  return yaml_entry("", yaml_scalar(key), yaml_quoted(value));
}

std::string pretty_json_object(const app_link::TextPairs& pairs) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string terraform_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    const bool opens_template = i + 1 < text.size() && text[i + 1] == '{';
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '$': out += opens_template ? "$$" : "$"; break;
      case '%': out += opens_template ? "%%" : "%"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string terraform_name(std::string_view key) {
  std::string lower = text::to_lower(key);
  for (char& c : lower) {
    if (c == '-') c = '_';
  }
  return lower;
}

bool terraform_name_writable(std::string_view name) {
  if (name.empty() || !text::is_valid_utf8(name)) return false;
  std::size_t pos = 0;
  const char32_t first = text::next_code_point(name, pos);
  // HCL's own scanner takes '_' as a first character too, though it is not ID_Start.
  if (first != U'_' && !text::is_id_start(first)) return false;
  while (pos < name.size()) {
    const char32_t c = text::next_code_point(name, pos);
    if (c != U'-' && !text::is_id_continue(c)) return false;
  }
  return true;
}

std::string shell_word(std::string_view word) {
  // No '=' or '~': zsh and others expand a word that starts with one.
  static constexpr std::string_view kPlain = "%+,./:@_-";
  bool plain = !word.empty();
  for (char c : word) {
    if (!ascii_alnum(c) && kPlain.find(c) == std::string_view::npos) plain = false;
  }
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

std::string base64(std::string_view bytes) {
  return text::base64_encode(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace app_link
