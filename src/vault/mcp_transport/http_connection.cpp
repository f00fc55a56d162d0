/*
 * Buffers one client connection's bytes in a single kMaxHeadBytes buffer. read_head fills it until
 * a whole request head is there, and the library's read then drains the same buffer before the
 * socket is read again, so the head it checked is the head the library parses. Every socket wait
 * stops at the per-read time-out or at the request deadline, whichever comes first, and that
 * deadline is only set by wait_for_request, so that call must come before read_head for each
 * request. close_after_refusal stands apart: it half-closes a refused connection, drains it for a
 * bounded time and closes it.
 */
#include "vault/mcp_transport/http_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vault/mcp_transport/http_request_head.hpp"

namespace vault::mcp_transport {
namespace {

using Clock = std::chrono::steady_clock;

// How long, and how much, a refused client may go on sending before the connection is closed
// under it: enough for the body of a refused request, not for an endless stream.
constexpr std::chrono::seconds kLingerAfterRefusal{2};
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;

// Waits for `events` on `fd` until `until`; true when they came.
bool wait_until(int fd, short events, Clock::time_point until) {
  for (;;) {
    // ceil rounds a remainder of 0.3 ms up to 1 ms rather than down to 0. A deadline already past
    // gives a negative count, and that is clamped to 0 below because a negative time-out makes
    // poll wait forever.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (ready > 0) return true;
    // An interrupted poll retries with the time left recomputed. A time-out or any other error
    // gives false.
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  return wait_until(fd, events, Clock::now() + timeout);
}

// For a family other than IPv4 or IPv6, ip becomes empty and port is left as it was.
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
    : fd_(fd),
      read_timeout_(read_timeout),
      write_timeout_(write_timeout),
      buffer_(std::make_unique_for_overwrite<char[]>(kMaxHeadBytes)) {}

bool ConnectionStream::wait_for_request(std::chrono::milliseconds idle) {
  // Bytes left over from the previous request count as its start without any wait.
  if (begin_ == end_ && !wait_for(fd_, POLLIN, idle)) return false;
  // The deadline runs from here, so every later fill of this request shares the same 30 seconds.
  deadline_ = Clock::now() + kRequestDeadline;
  return true;
}

ConnectionStream::Head ConnectionStream::read_head() {
  // scanned carries over between fills, so find_head_end scans only the new bytes. It steps back
  // only to a trailing CR whose LF has not come yet.
  std::size_t scanned = 0;
  for (;;) {
    std::string_view unread(buffer_.get() + begin_, end_ - begin_);
    auto end = find_head_end(unread, scanned);
    switch (end.state) {
      case HeadEnd::State::Complete: return {Head::State::Complete, unread.substr(0, end.length)};
      case HeadEnd::State::Malformed: return {Head::State::Malformed, {}};
      case HeadEnd::State::Incomplete: break;
    }
    // A full buffer with no head end yet is a head over the cap. This is checked before fill,
    // which would return -1 on a full buffer and turn the result into Ended.
    if (unread.size() >= kMaxHeadBytes) return {Head::State::TooLarge, {}};
    // Close, time-out or error: the default Head, whose state is Ended.
    if (fill() <= 0) return {};
  }
}

bool ConnectionStream::is_readable() const {
  if (begin_ < end_) return true;
  return wait_until(fd_, POLLIN, std::min(Clock::now() + read_timeout_, deadline_));
}

ssize_t ConnectionStream::fill() {
  // Once the buffer is drained it restarts at offset 0, so the whole space is free again.
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (end_ == kMaxHeadBytes) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // end_ can still be at the cap here only when begin_ was 0, meaning the buffer holds nothing but
  // unread bytes.
  if (end_ == kMaxHeadBytes || !wait_until(fd_, POLLIN, std::min(Clock::now() + read_timeout_, deadline_))) return -1;
  for (;;) {
    ssize_t got = ::recv(fd_, buffer_.get() + end_, kMaxHeadBytes - end_, 0);
    if (got < 0 && errno == EINTR) continue;
    // The result is 0 when the client closed and -1 on an error.
    if (got > 0) end_ += static_cast<std::size_t>(got);
    return got;
  }
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  if (begin_ == end_) {
    if (ssize_t got = fill(); got <= 0) return got;  // 0: the client closed its side
  }
  // A short read is allowed: the library calls again for the rest.
  std::size_t count = std::min(size, end_ - begin_);
  std::memcpy(ptr, buffer_.get() + begin_, count);
  begin_ += count;
  return static_cast<ssize_t>(count);
}

bool ConnectionStream::is_writable() const { return wait_for(fd_, POLLOUT, write_timeout_); }

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  if (!is_writable()) return -1;
  for (;;) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE failure instead of SIGPIPE, whose
    // default action ends the process.
    ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent;
  }
}

bool ConnectionStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = write(bytes.data(), bytes.size());
    // A result of 0 or -1 ends the attempt, and the caller gives up the connection.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // When getpeername fails, ip and port keep whatever the caller passed in.
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
}

void close_after_refusal(int fd) {
  ::shutdown(fd, SHUT_WR);
  auto until = Clock::now() + kLingerAfterRefusal;
  char scratch[16 * 1024];
  std::size_t dropped = 0;
  // The loop stops after two seconds, after 4 MiB dropped, at the client's close, or at a read
  // error other than EINTR.
  while (dropped < kLingerBytes && wait_until(fd, POLLIN, until)) {
    ssize_t got = ::recv(fd, scratch, sizeof scratch, 0);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
    if (got > 0) dropped += static_cast<std::size_t>(got);
  }
  ::close(fd);
}

}  // namespace vault::mcp_transport
