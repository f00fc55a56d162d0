#pragma once
// The text of an operating-system error as both programs show it: the system's own message with
// its number, so a report names what failed the same way whichever call met it. Thread-safe (no
// shared buffer); never fails.

#include <string>
#include <system_error>

namespace platform {

// The text of an operating-system error, with its number: "Broken pipe (os error 32)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);

}  // namespace platform
