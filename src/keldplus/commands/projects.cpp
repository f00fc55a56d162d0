#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void projects(const args::Projects&) { not_available_yet("projects"); }

}  // namespace keldplus::commands
