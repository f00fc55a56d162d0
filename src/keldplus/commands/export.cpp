#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome export_secrets(const args::Export&) { return not_available_yet("export"); }

}  // namespace keldplus::commands
