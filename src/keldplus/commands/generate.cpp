#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void generate(const args::GenerateAction&) { not_available_yet("generate"); }

}  // namespace keldplus::commands
