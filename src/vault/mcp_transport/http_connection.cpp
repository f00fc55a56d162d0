#include "vault/mcp_transport/http_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vault::mcp_transport {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` for at most `timeout`; true when they came.
bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, std::chrono::milliseconds read_timeout,
                                   std::chrono::milliseconds write_timeout)
    : fd_(fd), read_timeout_(read_timeout), write_timeout_(write_timeout), buffer_(16 * 1024) {}

bool ConnectionStream::wait_for_request(std::chrono::milliseconds idle) {
  if (begin_ == end_ && !wait_for(fd_, POLLIN, idle)) return false;
  in_head_ = true;
  head_bytes_ = 0;
  deadline_ = Clock::now() + kRequestDeadline;
  return true;
}

bool ConnectionStream::is_readable() const {
  if (begin_ < end_) return true;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  if (left.count() <= 0) return false;
  return wait_for(fd_, POLLIN, std::min(read_timeout_, left));
}

ssize_t ConnectionStream::fill() {
  if (!is_readable()) return -1;
  for (;;) {
    ssize_t got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    return got;
  }
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  if (begin_ == end_) {
    if (ssize_t got = fill(); got <= 0) return got;  // 0: the client closed its side
  }
  std::size_t count = std::min(size, end_ - begin_);
  if (in_head_) {
    if (head_bytes_ + count > kMaxHeadBytes) return -1;
    head_bytes_ += count;
  }
  std::memcpy(ptr, buffer_.data() + begin_, count);
  begin_ += count;
  return static_cast<ssize_t>(count);
}

bool ConnectionStream::is_writable() const { return wait_for(fd_, POLLOUT, write_timeout_); }

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  if (!is_writable()) return -1;
  for (;;) {
    ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent;
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

}  // namespace vault::mcp_transport
