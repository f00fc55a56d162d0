#pragma once
// Checked writes to the standard streams. A write that fails (a closed pipe, a full disk) is the
// fatal stop "failed printing to stdout" / "failed printing to stderr", exit status 101: output
// that silently vanished would look like success to a script.

#include <string_view>

namespace console {

inline constexpr int kFatalStatus = 101;

// Standard output is buffered here and flushed before the process ends and before anything is
// written to standard error, so the two streams keep their relative order on a terminal.
void out(std::string_view text);
void outln(std::string_view text = {});
void err(std::string_view text);
void errln(std::string_view text = {});

void flush_out();

// Flushes standard output and ends the process with `status`.
[[noreturn]] void exit(int status);

// The fatal stop: writes "<message>" (and ": <cause>" when a cause is given) to standard error
// and ends with status 101. Used where a step that is not expected to fail does fail.
[[noreturn]] void fatal(std::string_view message, std::string_view cause = {});

// Ignore SIGPIPE so a closed pipe is reported by the checked writes.
void init();

}  // namespace console
