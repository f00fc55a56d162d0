#include "vault/mcp_transport/driver.hpp"

#include "console/marks.hpp"
#include "console/output.hpp"
#include "vault/mcp_transport/stdio_transport.hpp"

namespace vault::mcp_transport {

int run_mcp_command(std::string token, std::string db_path, std::optional<std::string> client, TransportMode mode) {
  if (const auto* http = std::get_if<HttpMode>(&mode)) {
    // No database, no switches, no key, no banner: the HTTP transport serves fixed answers only.
    auto served = run_http_transport(http->bind, http->cors);
    if (served) return 0;
    console::errln(console::failure_line("MCP HTTP server error: " + display(served.error())));
    return 1;
  }
  auto served = serve_stdio(token, db_path, client);
  if (served) return 0;
  if (const auto* output = std::get_if<mcp::SessionOutputFailure>(&served.error())) {
    // The client closed its end of standard output: the same fatal stop as any failed write.
    const auto stop = console::print_failure(platform::StdStream::Out, output->error);
    console::err(stop.text);
    return stop.status;
  }
  console::errln(console::failure_line(
      "MCP server error: " + console::terminal_safe(std::get<std::string>(served.error()))));
  return 1;
}

}  // namespace vault::mcp_transport
