/*
 * Splits a Unix second count into floor days and a second of the day, turns the days into a
 * proleptic Gregorian date through 400-year eras, and prints it in two fixed layouts with
 * snprintf. The display form first checks the count against bounds computed at compile time; the
 * RFC 3339 form takes any count.
 */
#include "text/utc_time.hpp"

#include <cstdio>
#include <cstdlib>

namespace text {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

struct UtcTime {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
  int hour;
  int minute;
  int second;
};

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civil_from_days(std::int64_t z) {
  // Shifts day 0 to 0000-03-01, the inverse of the shift in days_from_civil, so each year runs
  // March to February and the leap day falls last. Day 0 traces to era 4, doe 135080, yoe 369, doy
  // 306 and mp 10, which is 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so 10 and 11 are January and February, and the year sum below
  // adds one for them.
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Every count of seconds: floor division keeps the time of day at 0 to 86399 for negative
// counts too, and the day count of an int64 stays far inside what civil_from_days handles.
UtcTime utc_time(std::int64_t unix_seconds) {
  std::int64_t days = unix_seconds / kSecondsPerDay;
  std::int64_t second_of_day = unix_seconds % kSecondsPerDay;
  // Division truncates toward zero: -1 gives days 0 and remainder -1, corrected here to day -1 and
  // second 86399, which is 1969-12-31 23:59:59.
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  return {date.year,
          date.month,
          date.day,
          static_cast<int>(second_of_day / 3600),
          static_cast<int>(second_of_day % 3600 / 60),
          static_cast<int>(second_of_day % 60)};
}

constexpr std::int64_t kFirstShownSecond = days_from_civil(-262143, 1, 1) * kSecondsPerDay;
constexpr std::int64_t kLastShownSecond =
    days_from_civil(262142, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

}  // namespace

std::string format_unix_time_utc(std::int64_t unix_seconds) {
  if (unix_seconds < kFirstShownSecond || unix_seconds > kLastShownSecond) return "unknown";
  const UtcTime t = utc_time(unix_seconds);
  char year[24];
  if (t.year >= 0 && t.year <= 9999) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(t.year));
  } else {
    std::snprintf(year, sizeof year, "%c%04lld", t.year < 0 ? '-' : '+',
                  static_cast<long long>(std::llabs(t.year)));
  }
  char out[64];
  std::snprintf(out, sizeof out, "%s-%02u-%02u %02d:%02d UTC", year, t.month, t.day, t.hour,
                t.minute);
  return out;
}

std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  const UtcTime t = utc_time(unix_seconds);
  char out[80];
  int n = std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02d:%02d:%02d",
                        static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
  // Room left after the seconds. Nanoseconds 123000000 take the first branch and print ".123";
  // 123456000 take the second and print ".123456".
  const auto rest = sizeof out - static_cast<std::size_t>(n);
  if (nanoseconds == 0) {
  } else if (nanoseconds % 1'000'000 == 0) {
    n += std::snprintf(out + n, rest, ".%03u", nanoseconds / 1'000'000);
  } else if (nanoseconds % 1'000 == 0) {
    n += std::snprintf(out + n, rest, ".%06u", nanoseconds / 1'000);
  } else {
    n += std::snprintf(out + n, rest, ".%09u", nanoseconds);
  }
  return std::string(out, static_cast<std::size_t>(n)) + "+00:00";
}

}  // namespace text
