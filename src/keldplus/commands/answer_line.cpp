// Reading one typed answer from standard input, a byte at a time so that nothing after it is
// taken.

#include "keldplus/commands/answer_line.hpp"

#include "console/marks.hpp"
#include "keldplus/commands/commands.hpp"
#include "platform/stdio.hpp"
#include "text/utf8.hpp"

namespace keldplus::commands {
namespace {
constexpr std::size_t kMaxLine = 1 << 20;  // a typed answer or one secret value
}  // namespace

std::expected<std::string, console::Failure> read_answer_line() {
  std::string line;
  // One byte at a time, so nothing after the line is taken from standard input.
  for (char c = 0;;) {
    auto n = platform::read_stdin({&c, 1});
    if (!n) {
      return std::unexpected(console::failed(
          console::failure_line("Failed to read standard input: " + n.error().message()) + "\n"));
    }
    if (*n == 0 || c == '\n') break;
    if (line.size() == kMaxLine)
      return reported_failure("Input line is longer than " + std::to_string(kMaxLine) + " bytes");
    line += c;
  }
  if (!text::is_valid_utf8(line))
    return reported_failure("Input is not valid UTF-8 text");
  return line;
}

}  // namespace keldplus::commands
