#include "keld/commands/commands.hpp"

namespace keld::commands {

void ssh(const args::SshCommands&) { not_available_yet("ssh"); }

}  // namespace keld::commands
