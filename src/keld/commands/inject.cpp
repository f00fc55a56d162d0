#include "keld/commands/commands.hpp"

namespace keld::commands {

void run_inject(const args::Inject&) { not_available_yet("inject"); }

}  // namespace keld::commands
