#include "keld/commands/commands.hpp"

namespace keld::commands {

void export_secrets(const args::Export&) { not_available_yet("export"); }

}  // namespace keld::commands
