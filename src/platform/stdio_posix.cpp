#include <unistd.h>

#include <cerrno>

#include "platform/posix_handles.hpp"
#include "platform/stdio.hpp"

namespace platform {
namespace {
int fd_of(StdStream stream) { return stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO; }
}  // namespace

namespace posix {

std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace posix

std::error_code write_all(StdStream stream, std::string_view data) { return posix::write_all(fd_of(stream), data); }

std::expected<std::size_t, std::error_code> read_stdin(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
  }
}

}  // namespace platform
