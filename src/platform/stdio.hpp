#pragma once
// Raw writes to the standard streams. Callers decide what a failure means; the console layer turns
// it into the fatal stop.

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <system_error>

namespace platform {

enum class StdStream { Out, Err };

// Writes every byte of `data`, retrying after interrupts and short writes. Returns the error of
// the first write that failed, or a default (success) error code.
std::error_code write_all(StdStream stream, std::string_view data);

// Reads at most `buffer.size()` bytes of standard input, retrying after interrupts; 0 at its end.
std::expected<std::size_t, std::error_code> read_stdin(std::span<char> buffer);

}  // namespace platform
