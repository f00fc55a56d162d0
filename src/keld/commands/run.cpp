// keld run: fetches a project's secrets from the desktop application and starts the command with
// them added to its environment, ending with its status. A failed fetch starts nothing.

#include "keld/commands/app_secrets.hpp"
#include "keld/commands/commands.hpp"
#include "launch/run_with_secrets.hpp"

namespace keld::commands {

Outcome run(const args::Run& a) {
  const auto fetched = fetch_secrets(a.project);
  if (!fetched) return std::unexpected(fetched.error());
  return launch::run_with_secrets(a.project, a.command, *fetched);
}

}  // namespace keld::commands
