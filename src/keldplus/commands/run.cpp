#include "console/run_with_secrets.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/secret_source.hpp"

namespace keldplus::commands {

Outcome run(const args::Run& a) {
  // A failed fetch starts the program without secrets, as a project without any would.
  const SecretList secrets = fetch_project_secrets(a.project, a.agent_share, a.token).value_or(SecretList{});
  return console::run_with_secrets(a.project, a.command, secrets);
}

}  // namespace keldplus::commands
