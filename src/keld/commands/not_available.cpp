/*
 * Passes the command word on to the console's not-available notice.
 */
#include "console/not_available.hpp"
#include "keld/commands/commands.hpp"

namespace keld::commands {

void not_available_yet(const char* command_word) { console::not_available_yet(command_word); }

}  // namespace keld::commands
