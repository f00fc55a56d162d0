/*
 * Turns the JSON values of a tools/call into typed argument members, names those values in error
 * messages, and builds each record's draft-07 input schema. describe_found and read_value produce
 * the exact texts the header lists: a wrong kind gives "invalid type", and an integer outside the
 * member's range gives "invalid value". object_schema turns the field facts into schema
 * properties. The explicit instantiations let the header declare read_value while its definition
 * stays here.
 */
#include "vault/mcp/protocol/arguments.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace vault::mcp {
namespace {

using nlohmann::json;

std::string escape_debug(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // The doubled braces are literal braces in fmt's format string.
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// `value` in plain decimals or with an exponent, in the fewest digits that read back as the same
// value: ".0" added where the decimals would read as an integer, the exponent written without a
// plus sign or leading zeros (1e300, 1e-7).
std::string decimal_text(double value, std::chars_format format) {
  // Room for the longest plain form: a subnormal's 324 decimals.
  std::array<char, 400> buffer{};
  // With a format but no precision, to_chars writes the shortest digits that read back exactly in
  // that format. For example, scientific 1e300 gives "1e+300", which is trimmed below to "1e300",
  // and 1e-7 gives "1e-07", which becomes "1e-7".
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  std::string text(buffer.data(), result.ptr);
  const auto e = text.find('e');
  if (e == std::string::npos) {
    // Fixed 5.0 comes out as "5", and the ".0" keeps it reading as a floating point value.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  std::size_t digits = e + 1;
  if (text[digits] == '+') {
    text.erase(digits, 1);
  } else if (text[digits] == '-') {
    ++digits;
  }
  while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  return text;
}

// The shortest text that reads back as `value`; plain decimals when both forms are as short.
std::string float_text(double value) {
  std::string plain = decimal_text(value, std::chars_format::fixed);
  std::string exponent = decimal_text(value, std::chars_format::scientific);
  // A tie goes to plain: 0.5 gives "0.5" rather than "5e-1". 100.0 gives "1e2" (3 characters) over
  // "100.0" (5).
  return exponent.size() < plain.size() ? exponent : plain;
}

// These names end each message; the integer kinds are named by their type ("u32"), the others by a
// phrase.
template <class T>
constexpr std::string_view expected_name() {
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  return "any value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_found(value) + ", expected " + std::string(expected);
}

}  // namespace

// The default case covers binary values, which the message builder refuses, and discarded values.
std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return "string " + escape_debug(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "byte array";
  }
}

// Numbers with a fraction or exponent are stored as floats, so 5.0 for a u8 fails as "invalid
// type: floating point `5.0`, expected u8".
template <class T>
std::expected<T, std::string> read_value(const json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, expected_name<T>()));
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, expected_name<T>()));
    return value.get<bool>();
  } else if constexpr (std::is_same_v<T, json>) {
    return value;
  } else {
    const auto out_of_range = [&] {
      return std::unexpected("invalid value: " + describe_found(value) + ", expected " +
                             std::string(expected_name<T>()));
    };
    // Non-negative integers parsed from text are stored unsigned. 300 for a u8 exceeds 255 and
    // reads "invalid value: integer `300`, expected u8".
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range();
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      const auto n = value.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return out_of_range();
      if (n >= 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return out_of_range();
      }
      return static_cast<T>(n);
    }
    return std::unexpected(invalid_type(value, expected_name<T>()));
  }
}

// Each member kind needs its line here, since detail::read_member in the header calls read_value
// only through its declaration.
template std::expected<std::string, std::string> read_value<std::string>(const json& value);
template std::expected<bool, std::string> read_value<bool>(const json& value);
template std::expected<std::uint8_t, std::string> read_value<std::uint8_t>(const json& value);
template std::expected<std::uint32_t, std::string> read_value<std::uint32_t>(const json& value);
template std::expected<std::int64_t, std::string> read_value<std::int64_t>(const json& value);
template std::expected<json, std::string> read_value<json>(const json& value);

// An optional member of a typed kind is marked "nullable"; an Any member shows only its
// description. nlohmann::json orders keys by bytes, which gives the key order the header promises.
// "required" lists required fields in declaration order.
json object_schema(std::string_view title, std::string_view description, const std::vector<FieldFacts>& fields) {
  json schema = {
      {"$schema", "http://json-schema.org/draft-07/schema#"},
      {"title", title},
      {"type", "object"},
      {"description", description},
  };
  json properties = json::object();
  json required = json::array();
  for (const auto& field : fields) {
    json property = {{"description", field.description}};
    switch (field.kind) {
      case FieldKind::Text: property["type"] = "string"; break;
      case FieldKind::Bool: property["type"] = "boolean"; break;
      case FieldKind::U8:
        property.update({{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}});
        break;
      case FieldKind::U32: property.update({{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}); break;
      case FieldKind::I64: property.update({{"type", "integer"}, {"format", "int64"}}); break;
      case FieldKind::Any: break;  // any value: the description only
    }
    if (field.required) {
      required.push_back(field.name);
    } else if (field.kind != FieldKind::Any) {
      property["nullable"] = true;
    }
    properties[std::string(field.name)] = std::move(property);
  }
  // A record with no fields leaves out "properties", and one with no required fields leaves out
  // "required".
  if (!properties.empty()) schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

}  // namespace vault::mcp
