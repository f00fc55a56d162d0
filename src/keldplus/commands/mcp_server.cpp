#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void mcp_server(const args::McpServer&) { not_available_yet("mcp-server"); }

}  // namespace keldplus::commands
