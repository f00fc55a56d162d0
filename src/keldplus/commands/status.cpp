#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome status() { return not_available_yet("status"); }

}  // namespace keldplus::commands
