#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void agent_share(const args::AgentShareAction&) { not_available_yet("agent-share"); }

}  // namespace keldplus::commands
