#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void status() { not_available_yet("status"); }

}  // namespace keldplus::commands
