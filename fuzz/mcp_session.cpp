// The stdio side of `keld mcp`: the input is the whole of standard input, handed to the session in
// pieces of varying size (so lines arrive split), framed into lines, parsed and answered. The
// server has no vault open, so every tool call stops at "Database not initialized" after its
// arguments were read; nothing leaves the process. Lines are limited to 4 KiB here so that the
// over-long-line path is reachable. Every reply must be exactly one JSON-RPC line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "text/utf8.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/protocol/dispatch.hpp"
#include "vault/mcp/protocol/jsonrpc.hpp"
#include "vault/mcp/protocol/session.hpp"
#include "vault/mcp/tools.hpp"

namespace {

vault::mcp::McpHandler& handler() {
  static vault::mcp::McpHandler shared(vault::mcp::McpServerState{.token = "fuzz-token", .client_name = "fuzz"});
  return shared;
}

const vault::mcp::ToolRouter& tools() {
  static const vault::mcp::ToolRouter shared = vault::mcp::build_tool_router();
  return shared;
}

void check_reply(std::string_view line) {
  namespace mcp = vault::mcp;
  if (line.empty() || line.find('\n') != line.size() - 1) fuzz::broken("a reply is not one line");
  if (!text::is_valid_utf8(line)) fuzz::broken("a reply is not valid UTF-8");
  auto reply = mcp::parse_bounded_json(line, mcp::kMaxJsonDepth + 8);
  if (!reply || !reply->is_object() || reply->value("jsonrpc", "") != "2.0" ||
      !reply->contains("id") || reply->contains("result") == reply->contains("error")) {
    fuzz::broken("a reply is not a JSON-RPC response");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  std::size_t pos = 0;
  std::size_t reads = 0;
  vault::mcp::LineIo io;
  io.read = [&](std::span<char> buffer) -> std::expected<std::size_t, std::error_code> {
    // Pieces of a few sizes in turn, so lines arrive whole, split and in single bytes.
    constexpr std::size_t kPieces[] = {4096, 1, 61, 700, 2};
    const std::size_t piece = kPieces[reads++ % std::size(kPieces)];
    const std::size_t n = std::min({buffer.size(), piece, input.size() - pos});
    std::memcpy(buffer.data(), input.data() + pos, n);
    pos += n;
    return n;
  };
  // The session writes one line at a time.
  io.write = [](std::string_view line) -> std::error_code {
    check_reply(line);
    return {};
  };
  const vault::mcp::SessionLimits limits{.max_line = 4096, .max_in_flight = 2, .workers = 1};
  const vault::mcp::AnswerRequest answer = [](std::string_view method, const nlohmann::json& params) {
    return vault::mcp::handle_client_request(tools(), handler(), method, params);
  };
  (void)vault::mcp::serve_session(answer, io, limits);
  return 0;
}
