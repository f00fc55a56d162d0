#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void diff(const args::Diff&) { not_available_yet("diff"); }

}  // namespace keldplus::commands
