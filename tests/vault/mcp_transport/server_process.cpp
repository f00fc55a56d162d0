#include "vault/mcp_transport/server_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/process.hpp"

namespace mcp_transport_test {

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(address.sin_port);
}

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                             const std::string& ready_line) {
  const auto started = test_support::start_program(args, env, {.stdin_from_null = true});
  pid_ = started.pid;
  out_fd_ = started.out;
  err_fd_ = started.err;

  // Generous: only a server that never comes up runs into it.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (err_fd_ >= 0 && std::chrono::steady_clock::now() < give_up) {
    read_available(100);
    if (err_.find(ready_line) != std::string::npos) {
      ready_ = true;
      break;
    }
  }
}

void ServerProcess::read_available(int timeout_ms) {
  pollfd fds[2];
  int n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0 || poll(fds, n, timeout_ms) <= 0) return;
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    bool is_out = fds[i].fd == out_fd_;
    if (got > 0) {
      (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(fds[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
}

int ServerProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    while (out_fd_ >= 0 || err_fd_ >= 0) read_available(1000);
    status_ = test_support::wait_for_exit(pid_);
    pid_ = -1;
    if (test_support::has_sanitizer_report(err_)) ADD_FAILURE() << "the server reported:\n" << err_;
  }
  return status_;
}

ServerProcess::~ServerProcess() { stop(); }

}  // namespace mcp_transport_test
