#pragma once
// The HTTP transport of `keld mcp`: a health probe on /health, and on /mcp and /mcp/v1 one fixed
// JSON-RPC error that sends clients to the standard-input transport. No vault is opened here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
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

// The failures of the HTTP transport: the address could not be bound, or serving failed.
struct TransportError {
  enum class Kind {
    BindFailed,
    Server,
  };
  Kind kind;
  std::string text;
};

// "Failed to bind to address: <text>" or "Server error: <text>".
std::string display(const TransportError& error);

// Serves until the process ends; returns only on a failure to bind or to serve. The server is
// loaded from the HTTP server module beside the program (http_module.hpp); a module that is
// missing or cannot be loaded is a Server error, reported before the address is bound. The
// listening line names the port actually bound (the system's choice for port 0), and an
// address that is not loopback is warned about first.
std::expected<void, TransportError> run_http_transport(const SocketAddress& bind, bool cors);

// One answer of the HTTP transport: status, Content-Type and body.
struct HttpReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The largest request body the JSON reader takes; a longer one is answered with 413 and this text.
inline constexpr std::size_t kMaxJsonBodyBytes = 2 * 1024 * 1024;
inline constexpr std::string_view kBodyTooLargeText = "Failed to buffer the request body: length limit exceeded";

// GET /health: the fixed health document.
HttpReply health_handler();

// POST /mcp and /mcp/v1 with a body of at most kMaxJsonBodyBytes, read whole: the fixed JSON-RPC
// error when the body is one well-formed JSON value, else the reader's 400.
HttpReply mcp_http_handler(std::string_view body);

// The JSON reader's refusal of a request's Content-Type (absent when the header is missing):
// 415 unless it names a JSON media type.
std::optional<HttpReply> refuse_content_type(const std::optional<std::string>& content_type);

// The JSON reader's refusals of a body it could not take whole.
HttpReply body_too_large();
HttpReply body_unreadable(std::string_view reason);

}  // namespace vault::mcp_transport
