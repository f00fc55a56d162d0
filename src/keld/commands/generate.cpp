#include "keld/commands/commands.hpp"

namespace keld::commands {

void run_generate(const args::GenerateCommands&) { not_available_yet("generate"); }

}  // namespace keld::commands
