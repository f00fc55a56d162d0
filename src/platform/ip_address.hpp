#pragma once
// Numeric IP addresses: the text of a bind option or of a request's Host, and the local address
// of a socket, held so that they compare. Header-only, because the HTTP server module, which
// links no library of ours (its symbols must all come from what it names), checks request hosts
// with it as well.
//
// IPv4 addresses are held as IPv4-mapped IPv6 addresses, so "127.0.0.1" and "[::ffff:127.0.0.1]"
// (how a dual-stack socket sees an IPv4 peer) compare equal.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const IpAddress&, const IpAddress&) = default;

  bool is_v4() const {
    static constexpr std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes.data(), kPrefix, sizeof kPrefix) == 0;
  }

  // 127.0.0.0/8 or ::1: only this machine can reach it.
  bool is_loopback() const {
    static constexpr std::array<std::uint8_t, 16> kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 0, 1};
    return is_v4() ? bytes[12] == 127 : bytes == kV6Loopback;
  }

  // Dotted-decimal IPv4 text ("127.0.0.1": four numbers 0-255 without leading zeros), or, when
  // `v6`, IPv6 text in its standard forms ("::1", "fe80::1", "::ffff:1.2.3.4") without brackets.
  // Nothing else parses: no other IPv4 spelling, no zone, no NUL anywhere in the text.
  static std::optional<IpAddress> parse(std::string_view text, bool v6) {
    if (text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos)
      return std::nullopt;
    const std::string copy(text);  // inet_pton wants a terminated string
    if (v6) {
      in6_addr parsed{};
      if (::inet_pton(AF_INET6, copy.c_str(), &parsed) != 1) return std::nullopt;
      return from_v6(parsed);
    }
    in_addr parsed{};
    if (::inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return std::nullopt;
    return from_v4(parsed);
  }

  // The local address of a socket (getsockname); none for a socket that is not IP.
  static std::optional<IpAddress> of_socket(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
    if (storage.ss_family == AF_INET)
      return from_v4(reinterpret_cast<const sockaddr_in&>(storage).sin_addr);
    if (storage.ss_family == AF_INET6)
      return from_v6(reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr);
    return std::nullopt;
  }

  static IpAddress from_v4(const in_addr& v4) {
    IpAddress address;
    address.bytes[10] = address.bytes[11] = 0xff;
    std::memcpy(address.bytes.data() + 12, &v4, 4);
    return address;
  }

  static IpAddress from_v6(const in6_addr& v6) {
    IpAddress address;
    std::memcpy(address.bytes.data(), &v6, 16);
    return address;
  }
};

}  // namespace platform
