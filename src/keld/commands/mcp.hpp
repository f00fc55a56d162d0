#pragma once
// The bind option of `keld mcp --transport http`, read as a socket address.

#include <optional>
#include <string_view>

#include "vault/mcp_transport/http_transport.hpp"

namespace keld::commands {

// "a.b.c.d:port" (dotted decimal) or "[ipv6]:port"; host names are not accepted.
std::optional<vault::mcp_transport::SocketAddress> parse_socket_address(std::string_view text);

}  // namespace keld::commands
