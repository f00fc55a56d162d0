#pragma once
// Raw writes to the standard streams. Callers decide what a failure means; the console layer turns
// it into the fatal stop.

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/posix_handles.hpp"

namespace platform {

enum class StdStream { Out, Err };

// Writes every byte of `data`, retrying after interrupts and short writes. Returns the error of
// the first write that failed, or a default (success) error code.
std::error_code write_all(StdStream stream, std::string_view data);

// Reads at most `buffer.size()` bytes of standard input, retrying after interrupts; 0 at its end.
std::expected<std::size_t, std::error_code> read_stdin(std::span<char> buffer);

// Standard input for a reader that another thread may need to stop (its output is gone, say):
// after `stop`, a read under way returns at once and every later read returns 0, as at the end of
// input.
class StoppableStdin {
 public:
  // Fails only when the system refuses the pipe that carries the stop.
  static std::expected<StoppableStdin, std::error_code> open();

  std::expected<std::size_t, std::error_code> read(std::span<char> buffer) const;
  void stop() const;

 private:
  StoppableStdin(posix::Fd stop_read, posix::Fd stop_write)
      : stop_read_(std::move(stop_read)), stop_write_(std::move(stop_write)) {}
  posix::Fd stop_read_;
  posix::Fd stop_write_;
};

}  // namespace platform
