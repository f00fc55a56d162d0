// keldplus run: fetches a project's secrets and starts the command with them added to its
// environment, ending with its status. A failed fetch starts nothing and ends with 1; the Agent
// Share workspace gives no secrets, so with a token of its form the command starts without any.

#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/secret_source.hpp"
#include "launch/run_with_secrets.hpp"

namespace keldplus::commands {

Outcome run(const args::Run& a) {
  // A failed fetch starts nothing: the program would run without its secrets, and its status
  // would pass the failure off as success. The fetch's own lines have said why.
  const auto secrets = fetch_project_secrets(a.project, a.agent_share, a.token);
  if (!secrets) return std::unexpected(console::failed());
  return launch::run_with_secrets(a.project, a.command, *secrets);
}

}  // namespace keldplus::commands
