// keld projects: project listing lives in the desktop application; the command says so and ends
// with 0.

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"

namespace keld::commands {

Outcome projects() {
  console::out(console::warning_line("Project listing requires desktop app integration.") +
               "\n  Use the desktop app to view your projects.\n");
  return {};
}

}  // namespace keld::commands
