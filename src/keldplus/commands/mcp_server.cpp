// mcp-server: shows the settings an MCP server would run with, then waits until the process is
// stopped. No server is started and standard input is not read; the working server is `keld mcp`.

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/workspace.hpp"

namespace keldplus::commands {
namespace {

// The first 8 bytes (inside the ASCII prefix), "****" and the last 4 bytes, moved forward to a
// character boundary so a multi-byte character is never cut. Only called for tokens of the
// agent-token form, which are longer than 12 bytes.
std::string shortened_token(std::string_view token) {
  std::size_t tail = token.size() - 4;
  while (tail < token.size() && (static_cast<unsigned char>(token[tail]) & 0xC0) == 0x80) ++tail;
  return std::string(token.substr(0, 8)) + "****" + std::string(token.substr(tail));
}

}  // namespace

Outcome mcp_server(const args::McpServer& a) {
  console::outln(console::info_line("Starting Keldris MCP Server..."));
  if (!check_optional_agent_token(a.token)) return {};
  console::outln(a.token ? "  Token: " + shortened_token(*a.token)
                         : "  Token: (none - will use desktop app connection)");
  console::outln("  Transport: " + terminal_safe(a.transport));
  console::outln("  Bind: " + terminal_safe(a.bind));
  if (a.client) console::outln("  Client: " + terminal_safe(*a.client));
  console::outln(std::string("  CORS: ") + (a.cors ? "true" : "false"));
  console::outln();
  console::outln(console::success_line("MCP Server running. Press Ctrl+C to stop."));
  // Nothing else happens: the process ends when it is interrupted or killed, so what was
  // printed must be out before the wait.
  console::flush_out();
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace keldplus::commands
