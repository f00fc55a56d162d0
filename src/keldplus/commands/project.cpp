#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void project(const args::ProjectAction&) { not_available_yet("project"); }

}  // namespace keldplus::commands
