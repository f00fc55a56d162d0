#pragma once
// Pieces shared by the health and doctor reports.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "keld/commands/checks.hpp"

namespace keld::reports {

// The green ✓ of a healthy result, else the red ✗.
std::string check_mark(bool healthy);

// {"details": [...], "healthy": b, "message": "...", "name": "..."}
nlohmann::json check_entry_json(std::string_view name, const checks::CheckResult& result);

// The present time as RFC 3339 in UTC (text::rfc3339_utc).
std::string rfc3339_utc_now();

// Pretty-printed with two blanks per level, members in ascending byte order, one line feed after.
std::string json_report(const nlohmann::json& value);

}  // namespace keld::reports
