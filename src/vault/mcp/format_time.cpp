/*
 * Formats Unix seconds as a UTC date and minute. Whole days become a civil date through a
 * days-from-epoch algorithm, and the remainder becomes hours and minutes.
 */
#include "vault/mcp/format_time.hpp"

#include <fmt/format.h>

namespace vault::mcp {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (the algorithm of H. Hinnant's
// "chrono-compatible low-level date algorithms"), in 64-bit arithmetic for the whole input range.
CivilDate civil_from_days(std::int64_t days) {
  // Moves day 0 to 0000-03-01, so the leap day falls last in each computed year; 146097 is the
  // number of days in a 400-year era.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;                                  // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                // [0, 11]
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // In the March-based count, January and February belong to the next civil year.
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kFirstYear = -262143;
constexpr std::int64_t kLastYear = 262142;

}  // namespace

std::string format_unix_time_utc(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t of_day = seconds % kSecondsPerDay;
  // Division truncates toward zero: -1 second gives days 0 and of_day -1, adjusted here to days -1
  // and 86399, which is 1969-12-31 23:59.
  if (of_day < 0) {
    of_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  if (date.year < kFirstYear || date.year > kLastYear) return "unknown";
  const std::string year = date.year >= 0 && date.year <= 9999 ? fmt::format("{:04}", date.year)
                                                                : fmt::format("{:+05}", date.year);
  return fmt::format("{}-{:02}-{:02} {:02}:{:02} UTC", year, date.month, date.day, of_day / 3600,
                     of_day % 3600 / 60);
}

}  // namespace vault::mcp
