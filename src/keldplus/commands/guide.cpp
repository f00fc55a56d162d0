#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome guide() { return not_available_yet("guide"); }

}  // namespace keldplus::commands
