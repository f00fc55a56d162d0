#pragma once
// The short UTC time text the MCP tools show: "2026-03-01 15:05 UTC".

#include <cstdint>
#include <string>

namespace vault::mcp {

// Unix seconds as "%Y-%m-%d %H:%M UTC" in the proleptic Gregorian calendar, the seconds dropped
// (never rounded into the minute); "unknown" outside the years -262143 to 262142. Years outside
// 0 to 9999 carry their sign and at least four digits ("+10000", "-0001"). Pure arithmetic: it
// reads no time zone, so it is safe on any thread.
std::string format_unix_time_utc(std::int64_t seconds);

}  // namespace vault::mcp
