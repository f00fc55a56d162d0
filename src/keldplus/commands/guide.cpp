#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void guide() { not_available_yet("guide"); }

}  // namespace keldplus::commands
