// What the health and doctor reports share: the check marks, a check's JSON entry, the
// report's timestamp and the JSON layout.

#include "keld/commands/reports.hpp"

#include <time.h>

#include "console/marks.hpp"
#include "text/utc_time.hpp"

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

std::string rfc3339_utc_now() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return text::rfc3339_utc(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

std::string json_report(const nlohmann::json& value) {
  // Every text in the report was made valid UTF-8 on the way in; replacing is only a guard.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace keld::reports
