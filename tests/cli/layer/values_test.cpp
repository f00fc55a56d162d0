/*
 * Table tests for cli::parse_u64, parse_i64 and parse_f64. Each returns the value or a reason
 * string. The cases reach each integer type's limits and one past them, signs, empty text and
 * stray characters. The float cases cover exponents, overflow to infinity, and named values in any
 * letter case.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "cli/values.hpp"

namespace {

struct IntCase {
  const char* text;
  bool ok;
  // Compared with std::to_string of the value when ok is true, and with the error text otherwise.
  const char* expected;  // value or reason
};

TEST(NumberParsing, UnsignedAcceptsDigitsWithOptionalPlus) {
  const IntCase cases[] = {
      {"0", true, "0"},
      {"+8", true, "8"},
      {"18446744073709551615", true, "18446744073709551615"},
      {"18446744073709551616", false, "number too large to fit in target type"},
      {"99999999999999999999999", false, "number too large to fit in target type"},
      {"", false, "cannot parse integer from empty string"},
      {"+", false, "invalid digit found in string"},
      {"-1", false, "invalid digit found in string"},
      {"1a", false, "invalid digit found in string"},
      {" 1", false, "invalid digit found in string"},
      {"1.0", false, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    auto v = cli::parse_u64(c.text);
    ASSERT_EQ(v.has_value(), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(std::to_string(*v), c.expected) << c.text;
    else
      EXPECT_EQ(v.error(), c.expected) << c.text;
  }
}

TEST(NumberParsing, SignedTakesBothSignsToTheLimits) {
  const IntCase cases[] = {
      {"-1", true, "-1"},
      {"+24", true, "24"},
      {"9223372036854775807", true, "9223372036854775807"},
      {"-9223372036854775808", true, "-9223372036854775808"},
      {"9223372036854775808", false, "number too large to fit in target type"},
      {"-9223372036854775809", false, "number too small to fit in target type"},
      {"", false, "cannot parse integer from empty string"},
      {"-", false, "invalid digit found in string"},
      {"--1", false, "invalid digit found in string"},
      {"12h", false, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    auto v = cli::parse_i64(c.text);
    ASSERT_EQ(v.has_value(), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(std::to_string(*v), c.expected) << c.text;
    else
      EXPECT_EQ(v.error(), c.expected) << c.text;
  }
}

TEST(NumberParsing, FloatsInDecimalNotationAndTheNamedValues) {
  const std::pair<const char*, double> good[] = {
      {"0.75", 0.75}, {"2", 2.0},      {"-1.5", -1.5}, {"+.5", 0.5},     {"1.", 1.0},
      {"1e3", 1000},  {"2.5E-1", 0.25}, {"1e+2", 100}, {"1e400", INFINITY}, {"inf", INFINITY},
      {"-Infinity", -INFINITY}, {"INF", INFINITY},
  };
  for (const auto& [text, expected] : good) {
    auto v = cli::parse_f64(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(*v, expected) << text;
  }
  // NaN never equals itself, so these are checked with std::isnan.
  for (const char* nan : {"nan", "NaN", "-nan"}) {
    auto v = cli::parse_f64(nan);
    ASSERT_TRUE(v.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*v)) << nan;
  }
  EXPECT_EQ(cli::parse_f64("").error(), "cannot parse float from empty string");
  // Hex, spaces, commas, partial names, a lone sign and a NaN payload are all rejected with one
  // shared message. Only empty text has its own.
  for (const char* bad : {".", "e5", "1e", "1e+", "0x10", " 1", "1,5", "infinit", "-", "1.2.3", "nan(1)"}) {
    auto v = cli::parse_f64(bad);
    ASSERT_FALSE(v.has_value()) << bad;
    EXPECT_EQ(v.error(), "invalid float literal") << bad;
  }
}

}  // namespace
