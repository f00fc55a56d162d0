#pragma once
// Unix seconds as UTC calendar texts, in the proleptic Gregorian calendar (eras of 400 years, no
// leap seconds), computed here rather than by the C library so that every instant of a signed
// 64-bit count has one answer on every platform. Pure arithmetic: no locale, no time zone, no
// failure.

#include <cstdint>
#include <string>

namespace text {

// Days since 1970-01-01 of a date; `month` is 1 to 12, `day` 1 to 31.
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = year - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "%Y-%m-%d %H:%M UTC", as the MCP tools show a time; the seconds of the minute are dropped.
// Years 0 to 9999 are four digits; other years carry their sign and at least four digits. A date
// before the year -262143 or after the year 262142 gives "unknown".
std::string format_unix_time_utc(std::int64_t unix_seconds);

// RFC 3339 with a "+00:00" offset ("2025-03-01T09:15:02.123+00:00"); the fraction is left out
// when zero and otherwise written with 3, 6 or 9 digits, the fewest that hold it exactly.
// `nanoseconds` is below 1,000,000,000; the year is written with at least four digits.
std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanoseconds);

}  // namespace text
