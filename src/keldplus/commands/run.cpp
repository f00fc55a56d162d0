#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void run(const args::Run&) { not_available_yet("run"); }

}  // namespace keldplus::commands
