#pragma once
// Raw writes to the standard streams. Callers decide what a failure means; the console layer turns
// it into the fatal stop.

#include <string_view>
#include <system_error>

namespace platform {

enum class StdStream { Out, Err };

// Writes every byte of `data`, retrying after interrupts and short writes. Returns the error of
// the first write that failed, or a default (success) error code.
std::error_code write_all(StdStream stream, std::string_view data);

// A closed pipe must surface as a failed write (EPIPE), not as a silent death by signal.
void ignore_sigpipe();

}  // namespace platform
