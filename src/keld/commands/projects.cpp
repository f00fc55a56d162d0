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
