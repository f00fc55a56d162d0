#include "keld/commands/commands.hpp"

namespace keld::commands {

void projects() { not_available_yet("projects"); }

}  // namespace keld::commands
