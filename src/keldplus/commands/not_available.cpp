#include <string>

#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/marks.hpp"

namespace keldplus::commands {

void not_available_yet(const char* command_word) {
  console::errln(error_mark() + " The '" + command_word + "' command is not available yet.");
  console::exit(1);
}

}  // namespace keldplus::commands
