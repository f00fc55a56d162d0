#include "vault/mcp_transport/server_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include "support/process.hpp"

namespace mcp_transport_test {

namespace {

// A port chosen by the system (bind to port 0), as a last resort.
std::uint16_t any_port() {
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

// The ports free_port() gives out: below the range the system takes ports from for port 0 and
// for outgoing connections (so that no socket of another program can be given one between the
// check and the server's own bind), and above keldplus's fixed ports (1420, 18181 to 18183).
// Where the system's range leaves fewer than 1,000 of them, the system chooses after all.
std::pair<int, int> test_port_range() {
  int low = 0, high = 0;
  std::ifstream system_range("/proc/sys/net/ipv4/ip_local_port_range");
  if (!(system_range >> low >> high)) low = 32768;
  return {20000, low - 1};
}

// Whether a socket may bind `port` on every address, as the server's socket does (without
// SO_REUSEADDR): nothing listens there, and no connection of it lingers.
bool bindable(std::uint16_t port) {
  const auto try_bind = [](int family, const sockaddr* address, socklen_t size) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return family == AF_INET6;  // no IPv6 here: nothing to take the port there
    if (family == AF_INET6) {
      const int only = 1;
      (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    const bool bound = ::bind(fd, address, size) == 0;
    const int error = errno;
    ::close(fd);
    return bound || (family == AF_INET6 && error == EADDRNOTAVAIL);
  };
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_ANY);
  v4.sin_port = htons(port);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_any;
  v6.sin6_port = htons(port);
  return try_bind(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4) &&
         try_bind(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

// Takes `port` from the other test programs of this machine until this one ends: a lock on the
// port's byte of a file they all lock in. True as well when the file cannot be had.
bool reserve_among_tests(std::uint16_t port) {
  static const int fd = [] {
    const int opened = ::open("/tmp/keld-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Other users running the suite on this machine need the same file.
    if (opened >= 0) (void)::fchmod(opened, 0666);
    return opened;
  }();
  if (fd < 0) return true;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = port;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

std::uint16_t free_port() {
  static std::mutex mutex;
  static std::set<std::uint16_t> given;  // a lock of ours does not keep this program's own calls off
  const std::lock_guard lock(mutex);
  const auto [first, last] = test_port_range();
  if (last - first < 1000) return any_port();
  const int count = last - first + 1;
  const int start = static_cast<int>(std::random_device{}() % static_cast<unsigned>(count));
  for (int i = 0; i < count; ++i) {
    const auto port = static_cast<std::uint16_t>(first + (start + i) % count);
    if (given.contains(port) || !bindable(port) || !reserve_among_tests(port)) continue;
    given.insert(port);
    return port;
  }
  return any_port();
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
