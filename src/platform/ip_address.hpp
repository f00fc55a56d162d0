#pragma once
// Numeric IP address texts, as a bind option gives them.

#include <string_view>

namespace platform {

// Dotted-decimal IPv4 ("127.0.0.1"): four numbers 0-255 without leading zeros.
bool is_ipv4_literal(std::string_view text);

// An IPv6 address in its standard text forms ("::1", "fe80::1", "::ffff:1.2.3.4"), no brackets.
bool is_ipv6_literal(std::string_view text);

}  // namespace platform
