#pragma once
// The HTTP transport of `keld mcp`: a health probe on /health, and on /mcp and /mcp/v1 one fixed
// JSON-RPC error that sends clients to the standard-input transport. No vault is opened here.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace vault::mcp_transport {

// An IP socket address as the command line parsed it from the bind option.
struct SocketAddress {
  std::string ip;  // numeric IPv4 or IPv6 text, without brackets
  std::uint16_t port = 0;
  bool is_v6 = false;
};

// "127.0.0.1:8080" for IPv4, "[::1]:8080" for IPv6.
std::string to_string(const SocketAddress& address);

// The failures of the MCP transports. Only BindFailed and Server are produced.
struct TransportError {
  enum class Kind {
    BindFailed,
    Server,
    InvalidConfig,
    AuthenticationRequired,
    InvalidToken,
    SessionExpired,
    TransportNotSupported,
    Io,
  };
  Kind kind;
  std::string text;  // what the variant carries; empty for those that carry nothing
};

// The variant's fixed display text ("Failed to bind to address: <text>", ...).
std::string display(const TransportError& error);

// Serves until the process ends; returns only on a failure to bind or to serve.
std::expected<void, TransportError> run_http_transport(const SocketAddress& bind, bool cors);

}  // namespace vault::mcp_transport
