/*
 * Renders Unix seconds as minute-precision UTC text. Floor division splits the seconds into a day
 * count and a second of the day. Arithmetic over 400-year eras turns the day count into a year,
 * month and day, and snprintf writes both parts into fixed buffers.
 */
#include "vault/mcp/frame/format_time.hpp"

#include <cstdio>
#include <cstdlib>

namespace vault::mcp {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day falls at the year's end.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<std::int64_t>(y - era * 400);
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 × 146097 +
  // 135080 − 719468 = 0.
  return era * 146097 + doe - 719468;
}

constexpr CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

constexpr std::int64_t kFirstDay = days_from_civil(-262143, 1, 1);
constexpr std::int64_t kLastDay = days_from_civil(262142, 12, 31);
constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

std::string format_unix_time_utc(std::int64_t unix_seconds) {
  // Floor division, so the time of day is 0 to 86399 for negative input as well.
  std::int64_t days = unix_seconds / kSecondsPerDay;
  // Example: −1 gives days 0 and remainder −1, which is corrected to day −1 at second 86399 and
  // prints as 1969-12-31 23:59 UTC.
  std::int64_t second_of_day = unix_seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  if (days < kFirstDay || days > kLastDay) return "unknown";
  const CivilDate date = civil_from_days(days);
  const auto hour = static_cast<int>(second_of_day / 3600);
  const auto minute = static_cast<int>(second_of_day % 3600 / 60);
  char year[24];
  // Year 5 prints as 0005, year −44 as -0044 and year 12345 as +12345.
  if (date.year >= 0 && date.year <= 9999) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  } else {
    std::snprintf(year, sizeof year, "%c%04lld", date.year < 0 ? '-' : '+', static_cast<long long>(std::llabs(date.year)));
  }
  char out[64];
  std::snprintf(out, sizeof out, "%s-%02u-%02u %02d:%02d UTC", year, date.month, date.day, hour, minute);
  return out;
}

}  // namespace vault::mcp
