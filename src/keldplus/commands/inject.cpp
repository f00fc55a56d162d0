#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void inject(const args::Inject&) { not_available_yet("inject"); }

}  // namespace keldplus::commands
