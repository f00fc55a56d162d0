#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome env(const args::EnvAction&) { return not_available_yet("env"); }

}  // namespace keldplus::commands
