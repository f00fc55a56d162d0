#include "app_link/json_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "app_link/parser_message.hpp"

namespace app_link {
namespace {

void locate(std::string_view text, std::size_t consumed, JsonError& error) {
  consumed = std::min(consumed, text.size());
  std::size_t line_start = 0;
  error.line = 1;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++error.line;
      line_start = i + 1;
    }
  }
  error.column = consumed - line_start;
}

// The library's own wording, without its "[json.exception...] parse error at ...: " preamble.
std::string describe(const std::string& library_text, std::size_t byte, std::string_view text) {
  std::string what = without_last_read(library_text);
  if (what.find("unexpected end of input") != std::string::npos && byte >= text.size()) {
    return "EOF while parsing a value";
  }
  if (what.find("; expected end of input") != std::string::npos) return "trailing characters";
  auto colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// Just past the bracket that opens a container nested deeper than `max_depth`.
std::size_t depth_limit_position(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '[' || c == '{') {
      if (++depth > max_depth) break;
    }
    if (c == ']' || c == '}') --depth;
  }
  return i + 1;
}

// A decimal number as sign, significant digits (no leading or trailing zeros) and the power of ten
// of the last of them; zero is the empty digits, whatever its sign.
struct DecimalValue {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
  bool operator==(const DecimalValue&) const = default;
};

// Nothing for a text that is not a JSON number or whose exponent is out of all reason.
std::optional<DecimalValue> decimal_value(std::string_view text) {
  DecimalValue v;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    v.negative = true;
    ++i;
  }
  long long fraction_digits = 0;
  bool in_fraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      in_fraction = true;
    } else if (text[i] >= '0' && text[i] <= '9') {
      v.digits += text[i];
      if (in_fraction) ++fraction_digits;
    } else {
      return std::nullopt;
    }
  }
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    if (i == text.size() || text.size() - i > 9) return std::nullopt;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  v.exponent = exponent - fraction_digits;
  const auto first = v.digits.find_first_not_of('0');
  if (first == std::string::npos) return DecimalValue{};
  v.digits.erase(0, first);
  while (v.digits.back() == '0') {
    v.digits.pop_back();
    ++v.exponent;
  }
  return v;
}

// Whether the double `value`, written back by the library, names the same number as `text`.
bool held_exactly(double value, std::string_view text) {
  const auto written = decimal_value(nlohmann::json(value).dump());
  const auto read = decimal_value(text);
  return written && read && *written == *read;
}

// Builds the value as the library's own reader does, in time linear in the text, and stops at a
// container nested deeper than the limit. Failures are recorded rather than thrown: a syntax
// error and a number too large for a double are both a malformed text.
class LimitedDomReader {
 public:
  using Json = nlohmann::json;

  LimitedDomReader(JsonDocument& doc, int max_depth)
      : doc_(doc), dom_(doc.value, false), max_depth_(max_depth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    if (doc_.first_inexact_number.empty() && !held_exactly(v, s)) doc_.first_inexact_number = s;
    return dom_.number_float(v, s);
  }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(Json::string_t& v) {
    if (depth_ == 1) ++doc_.top_level_members;
    return dom_.key(v);
  }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_byte_ = position;
    // An overflowing number: the library's text would quote it.
    error_text_ = ex.id == 406 ? std::string("number out of range") : std::string(ex.what());
    number_out_of_range_ = ex.id == 406;
    return false;
  }

  bool depth_exceeded() const { return depth_exceeded_; }
  std::size_t error_byte() const { return error_byte_; }
  std::string error_description(std::string_view text) const {
    return number_out_of_range_ ? error_text_ : describe(error_text_, error_byte_, text);
  }

 private:
  bool enter() {
    if (++depth_ > max_depth_) {
      depth_exceeded_ = true;
      return false;
    }
    return true;
  }

  JsonDocument& doc_;
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int max_depth_;
  int depth_ = 0;
  bool depth_exceeded_ = false;
  std::size_t error_byte_ = 0;
  std::string error_text_;
  bool number_out_of_range_ = false;
};

}  // namespace

namespace {

constexpr std::size_t kIndentStep = 2;

void write_as_read(const nlohmann::json& value, std::size_t indent, std::string& out) {
  const bool object = value.is_object();
  if ((object || value.is_array()) && !value.empty()) {
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      out.append(indent + kIndentStep, ' ');
      if (object) {
        out += nlohmann::json(it.key()).dump();
        out += ": ";
      }
      write_as_read(it.value(), indent + kIndentStep, out);
    }
    out += '\n';
    out.append(indent, ' ');
    out += object ? '}' : ']';
  } else if (value.is_number_integer() && !value.is_number_unsigned() &&
             value.get<nlohmann::json::number_integer_t>() == 0) {
    out += "-0";
  } else {
    out += value.dump();
  }
}

}  // namespace

std::string dump_as_read(const nlohmann::json& value) {
  std::string out;
  write_as_read(value, 0, out);
  return out;
}

std::string JsonError::text() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<JsonDocument, JsonError> parse_json(std::string_view text, int max_depth) {
  JsonDocument doc;
  // The library would skip a byte-order mark; a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(JsonError{"expected value", 1, 1});
  }
  LimitedDomReader reader(doc, max_depth);
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) {
    if (!doc.value.is_object()) doc.top_level_members = 0;
    return doc;
  }
  JsonError error;
  if (reader.depth_exceeded()) {
    error.description = "recursion limit exceeded";
    locate(text, depth_limit_position(text, max_depth), error);
  } else {
    error.description = reader.error_description(text);
    locate(text, reader.error_byte(), error);
  }
  return std::unexpected(error);
}

}  // namespace app_link
