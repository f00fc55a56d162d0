#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void secret(const args::SecretAction&) { not_available_yet("secret"); }

}  // namespace keldplus::commands
