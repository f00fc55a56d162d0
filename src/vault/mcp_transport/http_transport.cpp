#include "vault/mcp_transport/http_transport.hpp"

namespace vault::mcp_transport {

std::string to_string(const SocketAddress& address) {
  std::string host = address.is_v6 ? "[" + address.ip + "]" : address.ip;
  return host + ":" + std::to_string(address.port);
}

std::string display(const TransportError& error) {
  using K = TransportError::Kind;
  switch (error.kind) {
    case K::BindFailed: return "Failed to bind to address: " + error.text;
    case K::Server: return "Server error: " + error.text;
    case K::InvalidConfig: return "Invalid configuration: " + error.text;
    case K::AuthenticationRequired: return "Authentication required";
    case K::InvalidToken: return "Invalid token";
    case K::SessionExpired: return "Session expired";
    case K::TransportNotSupported: return "Transport not supported: " + error.text;
    case K::Io: return "IO error: " + error.text;
  }
  return {};
}

// Placeholder until the HTTP server lands: the driver reports it as a transport failure.
std::expected<void, TransportError> run_http_transport(const SocketAddress&, bool) {
  return std::unexpected(TransportError{TransportError::Kind::Server, "HTTP transport is not available yet"});
}

}  // namespace vault::mcp_transport
