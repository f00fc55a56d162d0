#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void health(const args::Health&) { not_available_yet("health"); }

}  // namespace keldplus::commands
