#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/os_error.hpp"
#include "platform/posix_handles.hpp"

namespace platform {

void TcpStream::close() { fd_.reset(); }

std::error_code TcpStream::send_all(std::string_view data) {
  if (!is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
  while (!data.empty()) {
    // MSG_NOSIGNAL: a peer that went away is an error to report, not a SIGPIPE.
    ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::size_t, std::error_code> TcpStream::read_some(char* buffer, std::size_t size) {
  if (!is_open()) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  while (true) {
    ssize_t n = ::recv(fd_.get(), buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
  }
}

std::expected<std::size_t, std::error_code> TcpStream::read_some(char* buffer, std::size_t size,
                                                                std::chrono::milliseconds limit) {
  if (!is_open()) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    if (ready > 0) return read_some(buffer, size);
  }
}

namespace {

// A connect interrupted by a signal goes on in the background; wait for its outcome.
int finish_interrupted_connect(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
  return error;
}

}  // namespace

namespace {

// "ADDRESS:PORT" of a /proc/net/tcp{,6} row, both in upper-case hexadecimal.
std::optional<unsigned> port_of(std::string_view endpoint) {
  auto colon = endpoint.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned port = 0;
  auto digits = endpoint.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

// The owner of the socket whose local port is `local_port` and whose peer port is `peer_port`.
std::optional<unsigned long> socket_owner(const char* table, unsigned local_port,
                                          unsigned peer_port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // column headings
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    if (port_of(local) == local_port && port_of(remote) == peer_port) return uid;
  }
  return std::nullopt;
}

// The owner of the socket at local address `local` whose peer is `remote`, asked of the kernel
// directly: one lookup, where the tables of /proc list every socket of the machine. Nothing when
// the kernel does not answer, or when the socket is still a half-open connection, whose owner
// the answer does not carry.
std::optional<unsigned long> socket_owner_by_diag(int family, const sockaddr_in& local, const sockaddr_in& remote) {
  const posix::Fd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  const int fd = diag.get();
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = local.sin_port;
  message.request.id.idiag_dport = remote.sin_port;
  if (family == AF_INET) {
    message.request.id.idiag_src[0] = local.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
  } else {
    // An IPv4 connection taken by an IPv6 socket: addresses in their mapped form.
    message.request.id.idiag_src[2] = message.request.id.idiag_dst[2] = htonl(0xFFFF);
    message.request.id.idiag_src[3] = local.sin_addr.s_addr;
    message.request.id.idiag_dst[3] = remote.sin_addr.s_addr;
  }
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char answer[8192];
  ssize_t n;
  do {
    n = ::recv(fd, answer, sizeof answer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (!NLMSG_OK(header, static_cast<unsigned>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  constexpr std::uint8_t kSynReceived = 3;
  if (found->idiag_state == kSynReceived) return std::nullopt;
  return found->idiag_uid;
}

}  // namespace

PeerOwner peer_owner(const TcpStream& stream) {
  // connect_loopback makes IPv4 connections only: anything else is not a stream we can look up.
  sockaddr_in ours{}, theirs{};
  socklen_t len = sizeof ours;
  if (::getsockname(stream.native_handle(), reinterpret_cast<sockaddr*>(&ours), &len) != 0 ||
      len != sizeof ours || ours.sin_family != AF_INET) {
    return PeerOwner::Unknown;
  }
  len = sizeof theirs;
  if (::getpeername(stream.native_handle(), reinterpret_cast<sockaddr*>(&theirs), &len) != 0 ||
      len != sizeof theirs || theirs.sin_family != AF_INET) {
    return PeerOwner::Unknown;
  }
  const unsigned our_port = ntohs(ours.sin_port);
  const unsigned their_port = ntohs(theirs.sin_port);
  // The service's end of our connection: an IPv4 socket, or an IPv6 one that took our IPv4
  // connection on a dual-stack listener.
  auto owner = socket_owner_by_diag(AF_INET, theirs, ours);
  if (!owner) owner = socket_owner_by_diag(AF_INET6, theirs, ours);
  if (!owner) owner = socket_owner("/proc/net/tcp", their_port, our_port);
  if (!owner) owner = socket_owner("/proc/net/tcp6", their_port, our_port);
  if (!owner) return PeerOwner::Unknown;
  return *owner == static_cast<unsigned long>(::geteuid()) ? PeerOwner::Us : PeerOwner::OtherUser;
}

std::expected<TcpStream, TcpError> connect_loopback(std::uint64_t port) {
  if (port > 65535) return std::unexpected(TcpError{"invalid port value"});
  TcpStream stream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!stream.is_open()) return std::unexpected(TcpError{os_error_text(errno)});
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = stream.native_handle();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int error = errno == EINTR ? finish_interrupted_connect(fd) : errno;
    if (error != 0) return std::unexpected(TcpError{os_error_text(error)});
  }
  // Requests are two small writes; do not hold the second back waiting for an acknowledgement.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return stream;
}

}  // namespace platform
