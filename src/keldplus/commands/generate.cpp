#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome generate(const args::GenerateAction&) { return not_available_yet("generate"); }

}  // namespace keldplus::commands
