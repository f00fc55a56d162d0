#pragma once
// Checked writes to the standard streams, and the one place a command's outcome becomes the
// process's exit status. A write that fails (a closed pipe, a full disk) is the fatal stop
// "failed printing to stdout" / "failed printing to stderr", exit status 101: output that silently
// vanished would look like success to a script.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/stdio.hpp"

namespace console {

inline constexpr int kFatalStatus = 101;

// How a command ended when it did not succeed: the exit status and the text (empty, or ended by a
// line feed) written to standard error last. A command that printed its own report returns just
// the status.
struct [[nodiscard]] Failure {
  int status = 1;
  std::string text;
};

using Outcome = std::expected<void, Failure>;

// The fatal stop, for a step that is not expected to fail: "fatal error: <message>" (and
// ": <cause>" when a cause is given, both text::terminal_safe()), status 101. Every fatal stop
// ends with this status.
Failure fatal_stop(std::string_view message, std::string_view cause = {});

// The fatal stop of a failed write to a standard stream: "fatal error: failed printing to stdout:
// <cause>" (or stderr), what the checked writes stop with. For output written around them.
Failure print_failure(platform::StdStream stream, const std::error_code& cause);

// Status 1 with `text` as the last thing on standard error.
Failure failed(std::string text = {});

// A failed write to a standard stream, carried up to `finish` from wherever it happened, so that
// every handler between unwinds normally. Only the checked writes throw it.
struct PrintFailure {
  Failure failure;
};

// Standard output is buffered here and flushed before the process ends and before anything is
// written to standard error, so the two streams keep their relative order on a terminal.
// These throw PrintFailure when the stream is gone.
void out(std::string_view text);
void outln(std::string_view text = {});
void err(std::string_view text);
void errln(std::string_view text = {});

void flush_out();

// Where a command's lines for a person go (what it loaded, wrote, what to run next): standard
// output, unless the command writes its data there, and then standard error, so that whatever
// reads the data (kubectl apply -f -, a log it is appended to) gets the data alone.
enum class NotesTo { Out, Err };

// NotesTo::Err when writing to `target` writes where standard output goes
// (platform::names_standard_output: -t /dev/stdout), else NotesTo::Out.
NotesTo notes_beside(const std::filesystem::path& target);

// out() or err(), as `to` says.
void note(NotesTo to, std::string_view text);
void noteln(NotesTo to, std::string_view text = {});

// Writes a file the user named for output (platform::replace_file, a link followed) after what
// was printed so far, since the path may name standard output or error itself (/dev/stdout).
// Throws PrintFailure when what was printed cannot be written, and when the write through a
// standard stream itself fails (the failed print of that stream).
std::error_code write_output_file(const std::filesystem::path& path, std::string_view data,
                                  unsigned new_file_mode, bool force_mode);

// Runs one command to its end: flushes standard output, writes a failure's text to standard
// error, and returns the status the process ends with (0 for success).
int finish(const std::function<Outcome()>& command);

// The start of either program (platform::prepare_process): a closed standard input gets the null
// device, a closed standard output or error /dev/full (what is written there fails), and a closed
// pipe or a file-size limit is a failed write that the checked writes report. A failure is the
// fatal stop.
Outcome init();

}  // namespace console
