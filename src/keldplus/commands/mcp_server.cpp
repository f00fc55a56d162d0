#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome mcp_server(const args::McpServer&) { return not_available_yet("mcp-server"); }

}  // namespace keldplus::commands
