#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome projects(const args::Projects&) { return not_available_yet("projects"); }

}  // namespace keldplus::commands
