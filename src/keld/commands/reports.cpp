#include "keld/commands/reports.hpp"

#include <time.h>

#include <fmt/format.h>

#include "console/marks.hpp"

namespace keld::reports {

std::string check_mark(bool healthy) {
  return healthy ? console::paint(console::kGreen, "✓") : console::paint(console::kRed, "✗");
}

nlohmann::json check_entry_json(std::string_view name, const checks::CheckResult& result) {
  return {{"name", name},
          {"healthy", result.healthy},
          {"message", result.message},
          {"details", result.details}};
}

std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanoseconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm utc {};
  gmtime_r(&t, &utc);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900,
                                 utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (nanoseconds == 0) {
  } else if (nanoseconds % 1'000'000 == 0) {
    text += fmt::format(".{:03}", nanoseconds / 1'000'000);
  } else if (nanoseconds % 1'000 == 0) {
    text += fmt::format(".{:06}", nanoseconds / 1'000);
  } else {
    text += fmt::format(".{:09}", nanoseconds);
  }
  return text + "+00:00";
}

std::string rfc3339_utc_now() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return rfc3339_utc(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

std::string json_report(const nlohmann::json& value) {
  // Every text in the report was made valid UTF-8 on the way in; replacing is only a guard.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace keld::reports
