/*
 * Checks format_unix_time_utc, which turns signed seconds since the epoch into minute-precision
 * UTC text. It is tested on fixed cases, at both ends of its range, and against Python's datetime
 * over a spread of years.
 */
#include "vault/mcp/format_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "support/python_oracle.hpp"

namespace {

using vault::mcp::format_unix_time_utc;

struct TimeCase {
  std::int64_t seconds;
  const char* text;
};

// Negative seconds floor towards the past: -1 and -60 land in the minute before the epoch, and -61
// in the one before that. Five-digit years get '+', and years before zero get '-'.
TEST(FormatUnixTimeUtc, FloorsTowardsThePastAndDropsSeconds) {
  const TimeCase cases[] = {
      {0, "1970-01-01 00:00 UTC"},
      {59, "1970-01-01 00:00 UTC"},
      {60, "1970-01-01 00:01 UTC"},
      {-1, "1969-12-31 23:59 UTC"},
      {-60, "1969-12-31 23:59 UTC"},
      {-61, "1969-12-31 23:58 UTC"},
      {1772377500, "2026-03-01 15:05 UTC"},
      {951782400, "2000-02-29 00:00 UTC"},
      {253402300799, "9999-12-31 23:59 UTC"},
      {253402300800, "+10000-01-01 00:00 UTC"},
      {-62135596800, "0001-01-01 00:00 UTC"},
      {-62167219200, "0000-01-01 00:00 UTC"},
      {-62167219201, "-0001-12-31 23:59 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_unix_time_utc(c.seconds), c.text) << c.seconds;
}

TEST(FormatUnixTimeUtc, UnknownBeyondTheCalendarRange) {
  // 262142-12-31 23:59:59 is the last representable second, -262143-01-01 00:00 the first.
  EXPECT_EQ(format_unix_time_utc(8210266876799), "+262142-12-31 23:59 UTC");
  // One second past either end gives "unknown" instead of an error, as do the int64 extremes.
  EXPECT_EQ(format_unix_time_utc(8210266876800), "unknown");
  EXPECT_EQ(format_unix_time_utc(-8334601228800), "-262143-01-01 00:00 UTC");
  EXPECT_EQ(format_unix_time_utc(-8334601228801), "unknown");
  EXPECT_EQ(format_unix_time_utc(std::numeric_limits<std::int64_t>::max()), "unknown");
  EXPECT_EQ(format_unix_time_utc(std::numeric_limits<std::int64_t>::min()), "unknown");
}

TEST(FormatUnixTimeUtc, AgreesWithPythonOverTheFourDigitYears) {
  // Spread over years 1 to 9999, including odd seconds within minutes.
  std::ostringstream input;
  std::string expected_ours;
  std::int64_t seconds = -62135596800;
  while (seconds < 253402300799) {
    input << seconds << '\n';
    expected_ours += format_unix_time_utc(seconds) + '\n';
    // Each step adds 7919 days and 3607 seconds, which is one hour and seven seconds, so the
    // seconds within the minute shift by 7 every step.
    seconds += 7919LL * 86400 + 3607;
  }
  // Python's years below 1000 are zero-padded to four digits by hand; strftime formats only the
  // month through the minute.
  const std::string script =
      "import sys, datetime\n"
      "base = datetime.datetime(1970, 1, 1)\n"
      "for line in sys.stdin:\n"
      "    t = base + datetime.timedelta(seconds=int(line))\n"
      "    print(t.strftime('%Y-%m-%d %H:%M UTC') if t.year >= 1000 else '%04d' % t.year + t.strftime('-%m-%d %H:%M UTC'))\n";
  EXPECT_EQ(vault_test::run_python(script, input.str()), expected_ours);
}

}  // namespace
