#include "console/not_available.hpp"
#include "keld/commands/commands.hpp"

namespace keld::commands {

Outcome mcp(const args::Mcp&) { return std::unexpected(console::not_available_yet("mcp")); }

}  // namespace keld::commands
