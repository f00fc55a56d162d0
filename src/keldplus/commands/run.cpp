#include <string>
#include <vector>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/secret_source.hpp"
#include "platform/process.hpp"

namespace keldplus::commands {

Outcome run(const args::Run& a) {
  // A failed fetch starts the program without secrets, as a project without any would.
  const SecretList secrets = fetch_project_secrets(a.project, a.agent_share, a.token).value_or(SecretList{});
  console::out(console::success_line("Loaded " + std::to_string(secrets.size()) +
                                     " secrets from project '" + a.project + "'") +
               "\n\n");
  // The child writes straight to our standard output: ours must be out first.
  console::flush_out();

  const std::string& program = a.command.front();
  std::vector<std::string> arguments(a.command.begin() + 1, a.command.end());
  auto status = platform::run_inheriting(program, arguments, secrets);
  if (!status) return std::unexpected(console::fatal_stop("Failed to execute command", status.error().text));
  if (*status != 0) return std::unexpected(console::Failure{*status, {}});
  return {};
}

}  // namespace keldplus::commands
