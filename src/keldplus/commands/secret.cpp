#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome secret(const args::SecretAction&) { return not_available_yet("secret"); }

}  // namespace keldplus::commands
