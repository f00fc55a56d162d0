#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void env(const args::EnvAction&) { not_available_yet("env"); }

}  // namespace keldplus::commands
