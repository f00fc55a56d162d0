#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome hook(const args::HookAction&) { return not_available_yet("hook"); }

}  // namespace keldplus::commands
