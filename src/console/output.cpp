#include "console/output.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/os_error.hpp"
#include "platform/stdio.hpp"

namespace console {
namespace {

std::string& out_buffer() {
  static std::string buffer;
  return buffer;
}

constexpr std::size_t kFlushAt = 64 * 1024;

[[noreturn]] void die_printing(const char* stream, const std::error_code& ec) {
  out_buffer().clear();
  std::string report = "fatal error: failed printing to ";
  report += stream;
  report += ": ";
  report += platform::os_error_text(ec);
  report += '\n';
  // Nothing more can be done if standard error is gone as well.
  (void)platform::write_all(platform::StdStream::Err, report);
  std::_Exit(kFatalStatus);
}

void write_err(std::string_view text) {
  if (auto ec = platform::write_all(platform::StdStream::Err, text)) die_printing("stderr", ec);
}

}  // namespace

void flush_out() {
  auto& buf = out_buffer();
  if (buf.empty()) return;
  std::string pending;
  pending.swap(buf);
  if (auto ec = platform::write_all(platform::StdStream::Out, pending)) die_printing("stdout", ec);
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

void exit(int status) {
  flush_out();
  std::_Exit(status);
}

void fatal(std::string_view message, std::string_view cause) {
  flush_out();
  std::string report = "fatal error: ";
  report += message;
  if (!cause.empty()) {
    report += ": ";
    report += cause;
  }
  report += '\n';
  (void)platform::write_all(platform::StdStream::Err, report);
  std::_Exit(kFatalStatus);
}

void init() { platform::ignore_sigpipe(); }

}  // namespace console
