#include "keld/commands/commands.hpp"

namespace keld::commands {

void health(const args::Health&) { not_available_yet("health"); }

}  // namespace keld::commands
