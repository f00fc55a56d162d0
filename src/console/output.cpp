#include "console/output.hpp"

#include <optional>
#include <string>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/startup.hpp"
#include "platform/stdio.hpp"
#include "text/terminal_safe.hpp"

namespace console {
namespace {

std::string& out_buffer() {
  static std::string buffer;
  return buffer;
}

constexpr std::size_t kFlushAt = 64 * 1024;

[[noreturn]] void printing_failed(platform::StdStream stream, const std::error_code& ec) {
  // What is still buffered can never be shown; the stop must not try again.
  out_buffer().clear();
  throw PrintFailure{print_failure(stream, ec)};
}

void write_err(std::string_view text) {
  if (auto ec = platform::write_all(platform::StdStream::Err, text)) printing_failed(platform::StdStream::Err, ec);
}

// The last words of a fatal stop. Nothing more can be done if standard error is gone as well.
void write_last_words(std::string_view text) {
  try {
    flush_out();
  } catch (const PrintFailure&) {
    // The stop already under way is the one reported.
  }
  (void)platform::write_all(platform::StdStream::Err, text);
}

}  // namespace

Failure fatal_stop(std::string_view message, std::string_view cause) {
  // A cause is often what another program or a file said, and a message may name a path.
  std::string text = "fatal error: ";
  text += text::terminal_safe(message);
  if (!cause.empty()) {
    text += ": ";
    text += text::terminal_safe(cause);
  }
  text += '\n';
  return Failure{kFatalStatus, std::move(text)};
}

Failure print_failure(platform::StdStream stream, const std::error_code& cause) {
  const char* name = stream == platform::StdStream::Out ? "stdout" : "stderr";
  return fatal_stop(std::string("failed printing to ") + name, platform::os_error_text(cause));
}

Failure failed(std::string text) { return Failure{1, std::move(text)}; }

void flush_out() {
  auto& buf = out_buffer();
  if (buf.empty()) return;
  std::string pending;
  pending.swap(buf);
  if (auto ec = platform::write_all(platform::StdStream::Out, pending)) printing_failed(platform::StdStream::Out, ec);
}

namespace {

// The standard stream that writing to `path` writes to, if any: one named by its descriptor
// (/dev/stderr), or a path to the file standard output is open on (/dev/stdout, /dev/fd/3 after
// 3>&1).
std::optional<platform::StdStream> standard_stream_at(const std::filesystem::path& path) {
  if (platform::own_descriptor_named_by(path) == 2) return platform::StdStream::Err;
  if (platform::names_standard_output(path)) return platform::StdStream::Out;
  return std::nullopt;
}

}  // namespace

std::error_code write_output_file(const std::filesystem::path& path, std::string_view data,
                                  unsigned new_file_mode, bool force_mode) {
  flush_out();
  const std::error_code ec = platform::replace_file(path, data, new_file_mode, force_mode);
  // Written through a standard stream itself, the data is the program's output: a failed write
  // there (a closed pipe, a full disk) is the failed print it would be through out().
  if (ec) {
    if (const auto stream = standard_stream_at(path)) printing_failed(*stream, ec);
  }
  return ec;
}

NotesTo notes_beside(const std::filesystem::path& target) {
  return platform::names_standard_output(target) ? NotesTo::Err : NotesTo::Out;
}

void note(NotesTo to, std::string_view text) {
  if (to == NotesTo::Out) {
    out(text);
  } else {
    err(text);
  }
}

void noteln(NotesTo to, std::string_view text) {
  std::string line(text);
  line += '\n';
  note(to, line);
}

void out(std::string_view text) {
  auto& buf = out_buffer();
  buf.append(text);
  if (buf.size() >= kFlushAt) flush_out();
}

void outln(std::string_view text) {
  out(text);
  out("\n");
}

void err(std::string_view text) {
  flush_out();
  write_err(text);
}

void errln(std::string_view text) {
  std::string line(text);
  line += '\n';
  err(line);
}

int finish(const std::function<Outcome()>& command) {
  Failure failure;
  try {
    const Outcome outcome = command();
    if (outcome) {
      flush_out();
      return 0;
    }
    failure = outcome.error();
    if (failure.status != kFatalStatus) {
      err(failure.text);
      return failure.status;
    }
  } catch (const PrintFailure& stop) {
    failure = stop.failure;
  }
  write_last_words(failure.text);
  return failure.status;
}

Outcome init() {
  if (auto ec = platform::prepare_process()) {
    return std::unexpected(fatal_stop("could not open a device for a closed standard stream",
                                      platform::os_error_text(ec)));
  }
  return {};
}

}  // namespace console
