#include "vault/mcp_transport/stdio_transport.hpp"

#include "console/marks.hpp"
#include "console/output.hpp"
#include "platform/memory.hpp"
#include "platform/os_error.hpp"
#include "platform/stdio.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "vault/agent_access/revocation_retry.hpp"
#include "vault/agent_access/switches.hpp"
#include "vault/crypto/data_key.hpp"
#include "vault/db/pool.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/protocol/dispatch.hpp"
#include "vault/mcp/protocol/session.hpp"
#include "vault/mcp/tools.hpp"
#include "vault/mcp_transport/client_detection.hpp"

namespace vault::mcp_transport {
namespace {

constexpr std::size_t kBannerWidth = 58;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// "║<content padded to 58 characters>║"; longer content pushes the bar to the right.
std::string banner_line(std::string_view content) {
  const std::string shown = text::to_utf8_lossy(content);
  const std::size_t width = text::code_point_count(shown);
  return "║" + shown + std::string(width < kBannerWidth ? kBannerWidth - width : 0, ' ') + "║\n";
}

// The three agent switches of the vault's settings, read as every tool call reads them.
std::expected<void, std::string> check_switches(const db::Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error().message);
  auto off = agent_access::first_switch_off(**connection);
  if (!off) return std::unexpected(off.error().message);
  if (*off) return std::unexpected(std::string(**off));
  return {};
}

mcp::LineIo standard_streams(const platform::StoppableStdin& input) {
  return mcp::LineIo{
      .read = [&input](std::span<char> buffer) { return input.read(buffer); },
      .write = [](std::string_view data) { return platform::write_all(platform::StdStream::Out, data); },
      .stop_reading = [&input] { input.stop(); },
  };
}

}  // namespace

std::string startup_banner(const std::optional<std::string>& client, const std::string& db_path, bool unlocked) {
  std::string banner = "╔" + repeat("═", kBannerWidth) + "╗\n";
  banner += banner_line("          Keldris MCP Server");
  banner += "╠" + repeat("═", kBannerWidth) + "╣\n";
  banner += banner_line(" Transport: stdio");
  // The client's name may come from the environment, the path from the command line.
  if (client) banner += banner_line(" Client:    " + console::terminal_safe(*client));
  banner += banner_line(" Database:  " + console::terminal_safe(db_path));
  banner += banner_line(std::string(" Mode:      ") +
                        (unlocked ? "unlocked" : "locked (set KELDRIS_DATA_KEY_HEX to unlock)"));
  banner += "╚" + repeat("═", kBannerWidth) + "╝\n\n";
  return banner;
}

std::expected<void, StdioError> serve_stdio(const std::string& token, const std::string& db_path,
                                            const std::optional<std::string>& client) {
  // A server that now and then holds a message of megabytes gives that memory back once it is
  // answered, rather than keeping the size it once reached.
  platform::map_large_blocks_apart(mcp::kLargeMessageBytes);
  const std::optional<std::string> named = client ? client : detect_client();
  auto pool = db::Pool::open(db_path);
  if (!pool) return std::unexpected(pool.error().message);
  if (auto checked = check_switches(*pool); !checked) return checked;
  auto key = crypto::load_data_key_from_env();
  if (!key) return std::unexpected(key.error());
  const bool unlocked = key->has_value();

  auto input = platform::StoppableStdin::open();
  if (!input) return std::unexpected(platform::os_error_text(input.error()));

  // The state is complete before the first message is read; the key moves into it, so the state
  // holds the one copy. What changes while serving is the token's revocation memory alone.
  mcp::McpHandler handler(mcp::McpServerState{.token = token,
                                              .client_name = named.value_or("unknown"),
                                              .pool = std::move(*pool),
                                              .data_key = std::move(*key)});
  // A revocation decided here that could not be written is written again by itself, not only at
  // the token's next call; a refusal of the vault that waiting will not change is said once.
  const agent_access::RevocationRetry revocation_retry(
      *handler.state().pool, handler.state().token, [](const std::string& text) {
        // Standard error may be gone; the retry goes on regardless.
        (void)platform::write_all(platform::StdStream::Err, console::warning_line(text) + "\n");
      });
  const mcp::ToolRouter tools = mcp::build_tool_router();
  console::err(startup_banner(named, db_path, unlocked));
  const auto answer = [&tools, &handler](std::string_view method, const nlohmann::json& params) {
    return mcp::handle_client_request(tools, handler, method, params);
  };
  auto served = mcp::serve_session(answer, standard_streams(*input));
  if (served) return {};
  if (const auto* output = std::get_if<mcp::SessionOutputFailure>(&served.error())) return std::unexpected(*output);
  return std::unexpected(std::get<mcp::SessionStartFailure>(served.error()).text);
}

}  // namespace vault::mcp_transport
