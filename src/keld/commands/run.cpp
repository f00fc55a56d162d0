#include "keld/commands/commands.hpp"

namespace keld::commands {

void run(const args::Run&) { not_available_yet("run"); }

}  // namespace keld::commands
