// Numeric IP addresses as the bind option and the HTTP transport's host checks read them.

#include "platform/ip_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using platform::IpAddress;

TEST(IpAddress, ParsesOnlyTheStandardNumericForms) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool v6;
    bool parses;
  } cases[] = {
      {"127.0.0.1", false, true},
      {"0.0.0.0", false, true},
      {"255.255.255.255", false, true},
      {"256.0.0.1", false, false},
      {"127.0.0.01", false, false},  // no leading zeros
      {"127.1", false, false},       // no short forms
      {"0x7f.0.0.1", false, false},
      {" 127.0.0.1", false, false},
      {"localhost", false, false},
      {"", false, false},
      {"::1", false, false},  // an IPv6 text is not an IPv4 one
      {"::1", true, true},
      {"fe80::1", true, true},
      {"::ffff:1.2.3.4", true, true},
      {"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", true, true},
      {"[::1]", true, false},  // brackets belong to the caller
      {"fe80::1%eth0", true, false},
      {"127.0.0.1", true, false},
      {"127.0.0.1\0junk"s, false, false},  // the text ends at its end, not at a NUL
      {"::1\0"s, true, false},
      {std::string(46, '1'), true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IpAddress::parse(c.text, c.v6).has_value(), c.parses)
        << c.text << (c.v6 ? " (v6)" : " (v4)");
  }
}

TEST(IpAddress, IPv4IsHeldMappedAndLoopbackIsThisMachineOnly) {
  const auto v4 = IpAddress::parse("127.0.0.1", false).value();
  const auto mapped = IpAddress::parse("::ffff:127.0.0.1", true).value();
  EXPECT_EQ(v4, mapped);
  EXPECT_TRUE(v4.is_v4());
  const struct {
    const char* text;
    bool v6;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", false, true}, {"127.255.0.9", false, true}, {"::1", true, true},
      {"0.0.0.0", false, false},  {"10.0.0.1", false, false},   {"::", true, false},
      {"::2", true, false},       {"128.0.0.1", false, false},  {"::ffff:127.0.0.2", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IpAddress::parse(c.text, c.v6).value().is_loopback(), c.loopback) << c.text;
  }
}

}  // namespace
