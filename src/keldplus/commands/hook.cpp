#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void hook(const args::HookAction&) { not_available_yet("hook"); }

}  // namespace keldplus::commands
