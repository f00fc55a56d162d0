#include "console/not_available.hpp"

#include <string>

#include "console/marks.hpp"
#include "console/output.hpp"

namespace console {

void not_available_yet(std::string_view command_word) {
  errln(failure_line("The '" + std::string(command_word) + "' command is not available yet."));
  exit(1);
}

}  // namespace console
