/*
 * Gives status 1, with the red-marked line and a line feed as its text.
 */
#include "console/not_available.hpp"

#include <string>

#include "console/marks.hpp"

namespace console {

Failure not_available_yet(std::string_view command_word) {
  return failed(failure_line("The '" + std::string(command_word) + "' command is not available yet.") + "\n");
}

}  // namespace console
