#pragma once
// The body of `keld mcp` once its command line is checked: run the chosen transport and turn its
// failure into one line on standard error.

#include <optional>
#include <string>
#include <variant>

#include "vault/mcp_transport/http_transport.hpp"

namespace vault::mcp_transport {

struct StdioMode {};
struct HttpMode {
  SocketAddress bind;
  bool cors = false;
};
using TransportMode = std::variant<StdioMode, HttpMode>;

// Runs the transport to its end. Returns the exit status: 0 when it ended normally, 1 after
// writing "✗ MCP server error: <text>" or "✗ MCP HTTP server error: <text>" to standard error,
// 101 after "fatal error: failed printing to stdout: <cause>" when a reply could not be written.
int run_mcp_command(std::string token, std::string db_path, std::optional<std::string> client, TransportMode mode);

}  // namespace vault::mcp_transport
