/*
 * Tells whether text is exactly an IPv4 or IPv6 address literal by letting inet_pton parse it.
 */
#include "platform/ip_address.hpp"

#include <arpa/inet.h>

#include <string>

namespace platform {
namespace {

bool parses_as(int family, std::string_view text) {
  // A NUL inside would cut the C string short and let a valid prefix pass.
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string copy(text);
  unsigned char address[16];
  return ::inet_pton(family, copy.c_str(), address) == 1;
}

}  // namespace

bool is_ipv4_literal(std::string_view text) { return parses_as(AF_INET, text); }

bool is_ipv6_literal(std::string_view text) { return parses_as(AF_INET6, text); }

}  // namespace platform
