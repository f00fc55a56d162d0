#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome project(const args::ProjectAction&) { return not_available_yet("project"); }

}  // namespace keldplus::commands
