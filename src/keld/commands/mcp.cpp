#include "keld/commands/commands.hpp"

namespace keld::commands {

void mcp(const args::Mcp&) { not_available_yet("mcp"); }

}  // namespace keld::commands
