/*
 * Writes and reads the standard streams, retrying after interrupts. StoppableStdin polls standard
 * input together with a private close-on-exec pipe. stop() puts one byte in the pipe, and from
 * then on every read sees it and reports end of input without touching standard input.
 */
#include "platform/stdio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_handles.hpp"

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
    // A write that reports zero bytes would otherwise repeat forever, so it is turned into an I/O
    // error.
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

std::expected<StoppableStdin, std::error_code> StoppableStdin::open() {
  int fds[2];
  // Non-blocking, so that stop() on a pipe that is already full fails at once with EAGAIN and its
  // loop ends instead of hanging.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return StoppableStdin(posix::Fd(fds[0]), posix::Fd(fds[1]));
}

std::expected<std::size_t, std::error_code> StoppableStdin::read(std::span<char> buffer) const {
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    // The stop wins over input that is waiting: nothing more is taken once it was asked for.
    if (fds[1].revents != 0) return 0;
    if (fds[0].revents != 0) return read_stdin(buffer);
  }
}

void StoppableStdin::stop() const {
  const char byte = 1;
  // One byte is enough and stays unread; a full pipe (stopped before) needs no second one.
  while (::write(stop_write_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace platform
