/*
 * Converts argument text into typed values. Integers are read by a hand-written decimal
 * accumulator that reports invalid digits, empty text and overflow with fixed messages. Floats
 * accept inf, infinity and nan in any case, plus a checked decimal grammar handed to strtod.
 * Enumerations must equal one of the argument's possible values exactly.
 */
#include "cli/values.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "cli/command.hpp"

namespace cli {
namespace {

// Fixed error texts, returned as the failures of the parse functions below.
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";
constexpr std::string_view kInvalidFloat = "invalid float literal";
constexpr std::string_view kEmptyFloat = "cannot parse float from empty string";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accumulates decimal digits into a magnitude; false on a non-digit. Sets `overflow` when the
// magnitude passes `limit`.
bool accumulate(std::string_view digits, std::uint64_t limit, std::uint64_t& out, bool& overflow) {
  out = 0;
  overflow = false;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // The check comes before the multiply, so the magnitude never wraps. With a limit of 255, out
    // 25 and digit 6 give 25 > (255-6)/10 = 24, which overflows, while digit 5 still fits. After
    // an overflow the remaining characters are still checked, so trailing junk reports an invalid
    // digit rather than too large.
    if (!overflow && (out > (limit - d) / 10)) overflow = true;
    if (!overflow) out = out * 10 + d;
  }
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only the first argument is lowered, so the second must already be lowercase, as the
           // literals passed here are.
           return std::tolower(static_cast<unsigned char>(x)) == y;
         });
}

// Decimal notation: digits with an optional fraction (at least one digit in all) and an
// optional exponent with its own sign and at least one digit.
bool is_decimal_literal(std::string_view s) {
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // A lone "." has no digits and is rejected; "5." and ".5" both pass.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyInteger));
  // A lone "+" leaves nothing and reports an invalid digit, not an empty string. A leading "-"
  // stays in and fails as a non-digit.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string(kInvalidDigit));
  std::uint64_t v;
  bool overflow;
  if (!accumulate(text, std::numeric_limits<std::uint64_t>::max(), v, overflow))
    return std::unexpected(std::string(kInvalidDigit));
  if (overflow) return std::unexpected(std::string(kTooLarge));
  return v;
}

std::expected<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyInteger));
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::unexpected(std::string(kInvalidDigit));
  // A negative number may reach one more than the positive maximum, so -9223372036854775808 fits
  // while 9223372036854775808 is too large.
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t v;
  bool overflow;
  if (!accumulate(text, limit, v, overflow)) return std::unexpected(std::string(kInvalidDigit));
  if (overflow) return std::unexpected(std::string(negative ? kTooSmall : kTooLarge));
  // The magnitude 2^63 cannot be negated as an int64_t, so it maps straight to the minimum.
  if (negative) return v == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  return static_cast<std::int64_t>(v);
}

std::expected<double, std::string> parse_f64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyFloat));
  std::string_view body = text;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  // The sign is dropped for NaN.
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_literal(body)) return std::unexpected(std::string(kInvalidFloat));
  // The grammar is checked above, so strtod (in the "C" locale the program never leaves) reads
  // exactly these characters; out-of-range values round to infinity or zero, as they should.
  std::string copy(body);
  errno = 0;
  double v = std::strtod(copy.c_str(), nullptr);
  // strtod reads only the unsigned body; the sign is applied afterwards.
  return negative ? -v : v;
}

std::expected<Value, std::string> convert(const Arg& arg, std::string_view text) {
  switch (arg.type) {
    case ValueType::Text:
      return Value(std::string(text));
    case ValueType::U64:
      if (auto v = parse_u64(text)) return Value(*v); else return std::unexpected(v.error());
    case ValueType::I64:
      if (auto v = parse_i64(text)) return Value(*v); else return std::unexpected(v.error());
    case ValueType::F64:
      if (auto v = parse_f64(text)) return Value(*v); else return std::unexpected(v.error());
    case ValueType::Enum:
      for (const auto& p : arg.possible_values)
        if (p == text) return Value(EnumValue{std::string(text)});
      // An enumeration text that is not among the possible values fails with an empty message.
      return std::unexpected(std::string());
  }
  return std::unexpected(std::string());
}

// Any index past 4 is named "enum".
std::string_view value_type_name(const Value& v) {
  switch (v.index()) {
    case 0: return "text";
    case 1: return "bool";
    case 2: return "u64";
    case 3: return "i64";
    case 4: return "f64";
    default: return "enum";
  }
}

}  // namespace cli
