// keld mcp: check the options in a fixed order, print the start-up summary on standard error and
// hand over to the MCP server. Standard output belongs to the protocol: nothing here writes to it.

#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"
#include "keld/commands/mcp.hpp"
#include "platform/app_data.hpp"
#include "platform/ip_address.hpp"
#include "product/constants.hpp"
#include "text/unicode.hpp"
#include "vault/mcp_transport/client_detection.hpp"
#include "vault/mcp_transport/driver.hpp"

namespace keld::commands {
namespace {

namespace mt = vault::mcp_transport;

// Status 1 with the lines on standard error.
std::unexpected<console::Failure> refuse(std::initializer_list<std::string> lines) {
  // Each line gets its own line feed, so an empty string in the list shows as a blank line between
  // the paragraphs of the message.
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return std::unexpected(console::failed(std::move(text)));
}

// The prefix as a std::string, so it can be joined with "+" into the message lines below.
std::string prefix() { return std::string(product::kAgentTokenPrefix); }

// A given --db-path is taken as it is. Otherwise the path is secrets.db in the application folder,
// passed through to_utf8_lossy to become the std::string printed and handed to the server.
std::expected<std::string, console::Failure> database_path(const args::Mcp& a) {
  if (a.db_path) return *a.db_path;
  auto folder = platform::app_folder();
  if (!folder) return std::unexpected(console::fatal_stop("Could not find config directory"));
  return text::to_utf8_lossy((*folder / "secrets.db").string());
}

// The non-throwing overload is used, so an error while looking the path up counts as absent
// instead of throwing. std::filesystem::status follows links, so a dangling symbolic link is
// absent too.
bool exists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// Only digits pass, so a sign, a blank or an empty port is refused before from_chars. A value
// above 65535 makes from_chars fail, so "70000" is refused, while "08080" gives 8080 and "0" gives
// 0.
std::optional<std::uint16_t> parse_port(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

}  // namespace

// Bracketed form: the host lies between '[' and the first "]:". For example, "[::1]:8080" gives
// host "::1" and port 8080. The text true goes both to IpAddress::parse and into the address.
std::optional<mt::SocketAddress> parse_socket_address(std::string_view text) {
  if (text.starts_with('[')) {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    const auto host = text.substr(1, close - 1);
    const auto port = parse_port(text.substr(close + 2));
    if (!port || !platform::IpAddress::parse(host, true)) return std::nullopt;
    return mt::SocketAddress{std::string(host), *port, true};
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto host = text.substr(0, colon);
  const auto port = parse_port(text.substr(colon + 1));
  if (!port || !platform::IpAddress::parse(host, false)) return std::nullopt;
  return mt::SocketAddress{std::string(host), *port, false};
}

// The checks run in this order: token given, token prefix, database present, transport name, bind
// address. The first that fails returns, so nothing is printed and no server starts.
Outcome mcp(const args::Mcp& a) {
  if (!a.token) {
    return refuse({console::failure_line("No agent token provided."), "", "Use one of these methods:",
            "1. Pass --token flag: keld mcp --token " + prefix() + "xxx",
            "2. Set environment variable: KELDRIS_TOKEN=" + prefix() + "xxx keld mcp", "",
            "Generate a token in the Keldris desktop app:", "Settings > Agent Access > Generate Token"});
  }
  if (!a.token->starts_with(product::kAgentTokenPrefix)) {
    return refuse({console::failure_line("Invalid token format."), "",
            "Agent tokens should start with '" + prefix() + "'",
            "Example: " + prefix() + "Hb3wZe8LsQ1aVn6TgJc0YuR5oPx2mWd7FkE4iNz9"});
  }
  const auto found = database_path(a);
  if (!found) return std::unexpected(found.error());
  const std::string& db_path = *found;
  if (!exists(db_path)) {
    return refuse({console::failure_line("Database not found: " + console::terminal_safe(db_path)),
                   "", "Make sure the Keldris desktop app has been run at least once",
                   "to initialize the database."});
  }
  if (a.transport != "stdio" && a.transport != "http") {
    return refuse({console::failure_line(
        "Invalid transport: " + console::terminal_safe(a.transport) + ". Use 'stdio' or 'http'.")});
  }
  mt::TransportMode mode = mt::StdioMode{};
  const bool http = a.transport == "http";
  if (http) {
    auto bind = parse_socket_address(a.bind);
    if (!bind)
      return refuse(
          {console::failure_line("Invalid bind address: " + console::terminal_safe(a.bind))});
    mode = mt::HttpMode{*bind, a.cors};
  }

  // The transport is printed unescaped because it was checked above to be exactly "stdio" or
  // "http". The token itself never appears.
  std::string summary = console::success_line("Starting Keldris MCP Server...") + "\n";
  summary += "  Transport: " + a.transport + "\n";
  if (http) {
    summary += "  Bind: " + console::terminal_safe(a.bind) + "\n";
    if (a.cors) summary += "  CORS: enabled\n";
  }
  // An explicit --client wins, and detection runs only without it. A detection that finds nothing
  // adds no line.
  if (a.client) {
    summary += "  Client: " + console::terminal_safe(*a.client) + "\n";
  } else if (auto detected = mt::detect_client()) {
    summary += "  Client: " + console::terminal_safe(*detected) + " (auto-detected)\n";
  }
  summary += "  Database: " + console::terminal_safe(db_path) + "\n";
  summary += "  Token: [redacted]\n";
  summary += "  Data key: optional via KELDRIS_DATA_KEY_HEX or KELDRIS_DATA_KEY_B64\n\n";
  console::err(summary);

  // The server's exit status is passed on. A nonzero status becomes a Failure with that status and
  // no text of its own.
  const int status = mt::run_mcp_command(*a.token, db_path, a.client, std::move(mode));
  if (status != 0) return std::unexpected(console::Failure{status, {}});
  return {};
}

}  // namespace keld::commands
