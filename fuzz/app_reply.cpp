// A reply of the desktop application, as keld (app_link's exchange) and keldplus (its link
// command) both take it: the input arrives on a stream socket, read_reply_line takes the first
// line (a second, short limit exercises the length bound), AppResponse::from_json reads it, and
// an error reply's message is made terminal-safe as both programs print it. Input: the bytes the
// application sends before closing.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "app_link/client.hpp"
#include "app_link/messages.hpp"
#include "console/marks.hpp"
#include "fuzz_support.hpp"
#include "platform/tcp.hpp"
#include "text/utf8.hpp"

namespace {

constexpr app_link::ReplyTimeLimits kLimits{std::chrono::seconds(5), std::chrono::seconds(5)};

// A connected stream that yields `bytes` and then the peer's close.
platform::TcpStream stream_of(std::string_view bytes) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) fuzz::broken("socketpair");
  int buffer = 4 * 1024 * 1024;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fds[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // full: the rest is never sent, as if the peer closed early
    sent += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  return platform::TcpStream(fds[0]);
}

void check_terminal_safe(std::string_view text) {
  const std::string shown = console::terminal_safe(text);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    const bool c1 = c == 0xc2 && i + 1 < shown.size() &&
                    static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(shown[i + 1]) <= 0x9f;
    if (c < 0x20 || c == 0x7f || c1) fuzz::broken("terminal_safe let a control character through");
    // U+061C, U+200E, U+200F, U+202A..U+202E and U+2066..U+2069 reorder what follows them on
    // the screen.
    const auto next = [&](std::size_t k) {
      return i + k < shown.size() ? static_cast<unsigned char>(shown[i + k]) : 0;
    };
    const bool bidi = (c == 0xd8 && next(1) == 0x9c) ||
                      (c == 0xe2 && ((next(1) == 0x80 && (next(2) == 0x8e || next(2) == 0x8f)) ||
                                     (next(1) == 0x80 && next(2) >= 0xaa && next(2) <= 0xae) ||
                                     (next(1) == 0x81 && next(2) >= 0xa6 && next(2) <= 0xa9)));
    if (bidi) fuzz::broken("terminal_safe let a bidirectional control through");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  {
    auto stream = stream_of(input);
    (void)app_link::read_reply_line(stream, 256, kLimits);
  }
  auto stream = stream_of(input);
  auto line = app_link::read_reply_line(stream, app_link::kMaxReplyLine, kLimits);
  if (!line) return 0;
  if (!text::is_valid_utf8(*line)) fuzz::broken("read_reply_line passed invalid UTF-8");
  const auto feed = line->find('\n');
  if (feed != std::string::npos && feed + 1 != line->size())
    fuzz::broken("the line runs past its line feed");
  auto response = app_link::AppResponse::from_json(*line);
  if (!response) {
    check_terminal_safe(response.error());
    return 0;
  }
  if (auto* error = std::get_if<app_link::response::Error>(&response->message))
    check_terminal_safe(error->message);
  return 0;
}
