#include "keld/commands/commands.hpp"

namespace keld::commands {

void doctor(const args::Doctor&) { not_available_yet("doctor"); }

}  // namespace keld::commands
