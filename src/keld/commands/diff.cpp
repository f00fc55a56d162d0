#include "keld/commands/commands.hpp"

namespace keld::commands {

void run_diff(const args::Diff&) { not_available_yet("diff"); }

}  // namespace keld::commands
