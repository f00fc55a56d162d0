#include "keld/commands/commands.hpp"

namespace keld::commands {

void status() { not_available_yet("status"); }

}  // namespace keld::commands
