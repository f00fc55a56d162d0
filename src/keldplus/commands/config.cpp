#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome config(const args::ConfigAction&) { return not_available_yet("config"); }

}  // namespace keldplus::commands
