#include <string>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"

namespace keld::commands {

void not_available_yet(const char* command_word) {
  console::errln(console::failure_line(std::string("The '") + command_word +
                                       "' command is not available yet."));
  console::exit(1);
}

}  // namespace keld::commands
