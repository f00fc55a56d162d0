#pragma once
// `keld mcp` on standard input and output: open the vault, check the agent switches, load the
// data key, show the banner on standard error, then serve MCP until standard input ends.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "vault/mcp/protocol/session.hpp"

namespace vault::mcp_transport {

// How serving on standard input and output failed: the start-up error's text (the pool's, a
// switch's, the data-key loader's or the handshake's), or the failed write of a reply to
// standard output, which ended the session.
using StdioError = std::variant<std::string, mcp::SessionOutputFailure>;

// Success when serving ended at the end of input.
std::expected<void, StdioError> serve_stdio(const std::string& token, const std::string& db_path,
                                            const std::optional<std::string>& client);

// The start-up banner, every line ended by a line feed. `client` only when one was named or
// detected.
std::string startup_banner(const std::optional<std::string>& client, const std::string& db_path, bool unlocked);


}  // namespace vault::mcp_transport
