// The bind option of the http transport, read as a socket address.

#include <gtest/gtest.h>

#include "keld/commands/mcp.hpp"

namespace {

using keld::commands::parse_socket_address;

// Each case pairs a text the parser must accept with the parts it must yield: the address without
// brackets, the port and whether it is IPv6. Both ends of the port range, 0 and 65535, are
// covered.
TEST(McpBind, AcceptsNumericAddressesWithAPort) {
  struct Case {
    const char* text;
    const char* ip;
    std::uint16_t port;
    bool v6;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, false},
      {"0.0.0.0:80", "0.0.0.0", 80, false},
      {"[::1]:8080", "::1", 8080, true},
      {"[fe80::1:2]:0", "fe80::1:2", 0, true},
      {"255.255.255.255:65535", "255.255.255.255", 65535, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = parse_socket_address(c.text);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->ip, c.ip);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->is_v6, c.v6);
  }
}

TEST(McpBind, RefusesHostNamesAndMalformedAddresses) {
  // Every text here must give an empty result: a host name, a missing or out-of-range port, a
  // stray space, IPv6 without brackets or without a port, IPv4 in brackets, three octets, a
  // leading zero, an octet above 255, or empty parts.
  for (const char* text : {"localhost:8080", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1",
                           "127.0.0.1:80 ", " 127.0.0.1:80", "::1:8080", "[::1]", "[::1]8080", "[127.0.0.1]:80",
                           "1.2.3:80", "01.2.3.4:80", "256.0.0.1:80", "", ":80", "[]:80"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_socket_address(text));
  }
}

}  // namespace
