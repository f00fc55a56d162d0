/*
 * Forks a child that drops to user and group 65534, listens on a loopback port, and accepts a
 * single connection. The child reports its port through one pipe and the size of the first read
 * through another. The constructor waits only for the port; bytes_received reads the count later,
 * and the destructor kills and reaps the child.
 */
#include "support/foreign_listener.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

ForeignListener::ForeignListener(std::uint16_t fixed_port) {
  // Without root the ids cannot be changed, so nothing starts, port_ stays 0 and available() is
  // false.
  if (::geteuid() != 0) return;
  int port_pipe[2], count_pipe[2];
  if (::pipe(port_pipe) != 0) return;
  if (::pipe(count_pipe) != 0) {
    ::close(port_pipe[0]);
    ::close(port_pipe[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    ::close(port_pipe[0]);
    ::close(count_pipe[0]);
    // Exit codes 3 to 6 mark the child's failing steps. In each case the port pipe reaches end of
    // file unwritten, so the parent leaves port_ at 0.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(fixed_port);
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
      ::_exit(4);
    }
    std::uint16_t port = ntohs(address.sin_port);
    if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(5);
    int conn = ::accept(fd, nullptr, nullptr);
    char buffer[256];
    // Only one read is counted, so the total is at most 256 bytes even if the client sends more.
    ssize_t n = ::read(conn, buffer, sizeof buffer);
    std::size_t total = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (::write(count_pipe[1], &total, sizeof total) != sizeof total) ::_exit(6);
    ::_exit(0);
  }
  ::close(port_pipe[1]);
  ::close(count_pipe[1]);
  count_fd_ = count_pipe[0];
  // After a failed fork child_ is negative, the read is skipped and port_ stays 0.
  if (child_ > 0 && ::read(port_pipe[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
  ::close(port_pipe[0]);
}

std::size_t ForeignListener::bytes_received() {
  std::size_t received = static_cast<std::size_t>(-1);
  // Blocks until the child writes its count. If the child exits without writing, the read gets end
  // of file and the result is SIZE_MAX.
  if (count_fd_ >= 0 && ::read(count_fd_, &received, sizeof received) != static_cast<ssize_t>(sizeof received)) {
    received = static_cast<std::size_t>(-1);
  }
  return received;
}

ForeignListener::~ForeignListener() {
  // SIGKILL also ends a child still blocked in accept, and waitpid reaps it.
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (count_fd_ >= 0) ::close(count_fd_);
}

}  // namespace test_support
