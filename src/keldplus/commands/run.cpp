#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome run(const args::Run&) { return not_available_yet("run"); }

}  // namespace keldplus::commands
