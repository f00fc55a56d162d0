#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome password(const args::PasswordAction&) { return not_available_yet("password"); }

}  // namespace keldplus::commands
