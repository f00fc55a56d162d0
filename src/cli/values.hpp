#pragma once
// Typed values of parsed arguments and the number parsers with their fixed failure reasons.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace cli {

struct Arg;

enum class ValueType { Text, U64, I64, F64, Enum };

// An enumeration value, kept as the matched text.
struct EnumValue {
  std::string text;
  bool operator==(const EnumValue&) const = default;
};

using Value = std::variant<std::string, bool, std::uint64_t, std::int64_t, double, EnumValue>;

// "invalid digit found in string", "cannot parse integer from empty string", ...
std::expected<std::uint64_t, std::string> parse_u64(std::string_view text);
std::expected<std::int64_t, std::string> parse_i64(std::string_view text);
std::expected<double, std::string> parse_f64(std::string_view text);

// Converts `text` to the argument's value type. The error is the reason alone.
std::expected<Value, std::string> convert(const Arg& arg, std::string_view text);

// Name of a value's type, for the definition/access mismatch stop.
std::string_view value_type_name(const Value& v);

}  // namespace cli
