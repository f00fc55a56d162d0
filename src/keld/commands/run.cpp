#include <string>
#include <vector>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/app_secrets.hpp"
#include "keld/commands/commands.hpp"
#include "platform/process.hpp"

namespace keld::commands {

void run(const args::Run& a) {
  auto secrets = fetch_secrets(a.project);
  console::out(console::success_line("Loaded " + std::to_string(secrets.size()) +
                                     " secrets from project '" + a.project + "'") +
               "\n\n");
  // The child writes straight to our standard output: ours must be out first.
  console::flush_out();

  const std::string& program = a.command.front();
  std::vector<std::string> arguments(a.command.begin() + 1, a.command.end());
  auto status = platform::run_inheriting(program, arguments, secrets);
  if (!status) console::fatal("Failed to execute command", status.error().text);
  console::exit(*status);
}

}  // namespace keld::commands
