#pragma once
// The short UTC time text the MCP tools show for Unix seconds.

#include <cstdint>
#include <string>

namespace vault::mcp {

// "%Y-%m-%d %H:%M UTC" in the proleptic Gregorian calendar; the seconds of the minute are dropped.
// Years 0 to 9999 are four digits; other years carry their sign and at least four digits. A date
// before the year -262143 or after the year 262142 gives "unknown". Never fails.
std::string format_unix_time_utc(std::int64_t unix_seconds);

}  // namespace vault::mcp
