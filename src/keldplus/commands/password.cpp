#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void password(const args::PasswordAction&) { not_available_yet("password"); }

}  // namespace keldplus::commands
