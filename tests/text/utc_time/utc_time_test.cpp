/*
 * Tests the UTC formatting in text. format_unix_time_utc writes whole minutes, and writes
 * "unknown" outside years -262143 to +262142. rfc3339_utc writes seconds with the shortest exact
 * fraction. days_from_civil counts days from 1970-01-01. Fixed cases cover negative times, year
 * signs and the range edges, and a seeded random sample is checked against Python's datetime.
 */
#include "text/utc_time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "support/python_oracle.hpp"

namespace {

using text::format_unix_time_utc;
using text::rfc3339_utc;

TEST(FormatUnixTimeUtc, FixedInstants) {
  // The int64 extremes lie far outside the shown years and must give "unknown".
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00 UTC"},
      {59, "1970-01-01 00:00 UTC"},  // seconds are dropped, never rounded into the minute
      {60, "1970-01-01 00:01 UTC"},
      {-1, "1969-12-31 23:59 UTC"},
      {-60, "1969-12-31 23:59 UTC"},
      {-61, "1969-12-31 23:58 UTC"},
      {1700000000, "2023-11-14 22:13 UTC"},
      {951782400, "2000-02-29 00:00 UTC"},
      {253402300799, "9999-12-31 23:59 UTC"},
      {253402300800, "+10000-01-01 00:00 UTC"},
      {-62167219200, "0000-01-01 00:00 UTC"},
      {-62167219201, "-0001-12-31 23:59 UTC"},
      {-62198755200, "-0001-01-01 00:00 UTC"},
      // The first and last days shown, and the seconds either side of them.
      {8210266876799, "+262142-12-31 23:59 UTC"},
      {8210266876800, "unknown"},
      {-8334601228800, "-262143-01-01 00:00 UTC"},
      {-8334601228801, "unknown"},
      {kMax, "unknown"},
      {kMin, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_unix_time_utc(c.seconds), c.text) << c.seconds;
}

// Python's calendar agrees over the years it can show (1 to 9999).
TEST(FormatUnixTimeUtc, AgreesWithPythonOverItsRange) {
  // A fixed seed draws the same samples on every run, so a failure repeats.
  std::mt19937_64 rng(20261212);
  // The bounds are 0001-01-01 00:00:00 and 9999-12-31 23:59:59. For example, year 0 starts at
  // -62167219200, and adding its 366 days gives -62135596800.
  std::uniform_int_distribution<std::int64_t> seconds(-62135596800, 253402300799);
  std::string input;
  std::vector<std::int64_t> samples;
  for (int i = 0; i < 400; ++i) {
    samples.push_back(seconds(rng));
    input += std::to_string(samples.back()) + "\n";
  }
  // Python adds a timedelta to a naive 1970 datetime, so no time zone is involved. %04d writes the
  // four-digit, unsigned year that the formatter uses inside this range.
  const std::string out = test_support::python_output(
      "import sys, datetime\n"
      "for line in sys.stdin:\n"
      "    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=int(line))\n"
      "    print('%04d-%02d-%02d %02d:%02d UTC' % (t.year, t.month, t.day, t.hour, t.minute))\n",
      input);
  std::istringstream lines(out);
  for (auto s : samples) {
    std::string expected;
    // Python prints one line per input line in order, so the nth line read belongs to the nth
    // sample.
    std::getline(lines, expected);
    EXPECT_EQ(format_unix_time_utc(s), expected) << s;
  }
}

TEST(Rfc3339, WritesTheShortestExactFraction) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  };
  // Trailing zeros are dropped in groups of three digits. 123000000 gives .123, while 123456700
  // has a non-zero digit in its last group and keeps all nine.
  const Case cases[] = {
      {1740820502, 0, "2025-03-01T09:15:02+00:00"},
      {1740820502, 123'000'000, "2025-03-01T09:15:02.123+00:00"},
      {1740820502, 1'000'000, "2025-03-01T09:15:02.001+00:00"},
      {1740820502, 123'456'000, "2025-03-01T09:15:02.123456+00:00"},
      {1740820502, 123'456'700, "2025-03-01T09:15:02.123456700+00:00"},
      {1740820502, 1, "2025-03-01T09:15:02.000000001+00:00"},
      {0, 999'999'999, "1970-01-01T00:00:00.999999999+00:00"},
      {951'868'799, 0, "2000-02-29T23:59:59+00:00"},
      // Before 1970 the time of day still counts forward from midnight.
      {-1, 500'000'000, "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.seconds, c.nanos), c.text) << c.seconds;
}

// The day count agrees with the calendar the texts are written in.
TEST(DaysFromCivil, CountsFromTheEpoch) {
  // static_assert requires days_from_civil to be usable at compile time.
  static_assert(text::days_from_civil(1970, 1, 1) == 0);
  static_assert(text::days_from_civil(2000, 3, 1) == 11017);
  static_assert(text::days_from_civil(1969, 12, 31) == -1);
  // -719528 days times 86400 is -62167219200, the second that formats as 0000-01-01 above.
  static_assert(text::days_from_civil(0, 1, 1) == -719528);
  // Multiplying the day count by 86400 gives that day's midnight, which ties days_from_civil to
  // the formatter.
  EXPECT_EQ(format_unix_time_utc(text::days_from_civil(2024, 2, 29) * 86400), "2024-02-29 00:00 UTC");
}

}  // namespace
