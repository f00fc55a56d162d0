#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome inject(const args::Inject&) { return not_available_yet("inject"); }

}  // namespace keldplus::commands
