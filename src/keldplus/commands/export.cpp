#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void export_secrets(const args::Export&) { not_available_yet("export"); }

}  // namespace keldplus::commands
