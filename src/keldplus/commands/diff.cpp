#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome diff(const args::Diff&) { return not_available_yet("diff"); }

}  // namespace keldplus::commands
