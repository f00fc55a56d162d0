#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void config(const args::ConfigAction&) { not_available_yet("config"); }

}  // namespace keldplus::commands
