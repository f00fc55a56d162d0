#include "keld/commands/commands.hpp"

namespace keld::commands {

void hook(const args::HookCommands&) { not_available_yet("hook"); }

}  // namespace keld::commands
