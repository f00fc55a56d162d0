#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome health(const args::Health&) { return not_available_yet("health"); }

}  // namespace keldplus::commands
