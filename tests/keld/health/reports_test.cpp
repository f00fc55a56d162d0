#include <gtest/gtest.h>

#include "keld/commands/reports.hpp"

namespace {

TEST(Rfc3339, WritesTheShortestExactFraction) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  };
  const Case cases[] = {
      {1740820502, 0, "2025-03-01T09:15:02+00:00"},
      {1740820502, 123'000'000, "2025-03-01T09:15:02.123+00:00"},
      {1740820502, 1'000'000, "2025-03-01T09:15:02.001+00:00"},
      {1740820502, 123'456'000, "2025-03-01T09:15:02.123456+00:00"},
      {1740820502, 123'456'700, "2025-03-01T09:15:02.123456700+00:00"},
      {1740820502, 1, "2025-03-01T09:15:02.000000001+00:00"},
      {0, 999'999'999, "1970-01-01T00:00:00.999999999+00:00"},
      {951'868'799, 0, "2000-02-29T23:59:59+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(keld::reports::rfc3339_utc(c.seconds, c.nanos), c.text);
}

}  // namespace
