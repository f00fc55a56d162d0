#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome agent_share(const args::AgentShareAction&) { return not_available_yet("agent-share"); }

}  // namespace keldplus::commands
