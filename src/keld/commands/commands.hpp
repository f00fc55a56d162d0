#pragma once
// The handlers of keld's subcommands, one file each. A handler returns its outcome; `main` turns
// it into the exit status (a failure's text is written last, on standard error).

#include "console/output.hpp"
#include "keld/args.hpp"

namespace keld::commands {

using console::Outcome;

Outcome run(const args::Run& a);  // fails with the child's status when that is not 0
Outcome export_secrets(const args::Export& a);
Outcome inject(const args::Inject& a);
Outcome guide();
Outcome status();
Outcome projects();
Outcome mcp(const args::Mcp& a);
Outcome scan(const args::Scan& a);
Outcome hook(const args::HookCommands& a);
Outcome diff(const args::Diff& a);
Outcome generate(const args::GenerateCommands& a);
Outcome health(const args::Health& a);
Outcome ssh(const args::SshCommands& a);
Outcome doctor(const args::Doctor& a);

}  // namespace keld::commands
