#pragma once
// The handlers of keld's subcommands, one file each. A handler that fails prints its message and
// ends the process itself; when it returns, the command succeeded.

#include "keld/args.hpp"

namespace keld::commands {

void run(const args::Run& a);        // ends the process with the child's status
void export_secrets(const args::Export& a);
void run_inject(const args::Inject& a);
void guide();
void status();
void projects();
void mcp(const args::Mcp& a);
void run_scan(const args::Scan& a);
void hook(const args::HookCommands& a);
void run_diff(const args::Diff& a);
void run_generate(const args::GenerateCommands& a);
void health(const args::Health& a);
void ssh(const args::SshCommands& a);
void doctor(const args::Doctor& a);

// For commands whose handlers have not landed yet: a failure line and status 1.
[[noreturn]] void not_available_yet(const char* command_word);

}  // namespace keld::commands
