#include "keld/commands/commands.hpp"

namespace keld::commands {

void guide() { not_available_yet("guide"); }

}  // namespace keld::commands
