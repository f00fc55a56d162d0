#pragma once
// The handlers of keldplus's commands, one file per command or command group. A handler that
// returns has finished its command; the process then ends with status 0.

#include "console/not_available.hpp"
#include "keldplus/args.hpp"

namespace keldplus::commands {

void run(const args::Run& a);  // ends the process with the child's status
void export_secrets(const args::Export& a);
void inject(const args::Inject& a);
void agent_share(const args::AgentShareAction& a);
void password(const args::PasswordAction& a);
void secret(const args::SecretAction& a);
void project(const args::ProjectAction& a);
void env(const args::EnvAction& a);
void mcp_server(const args::McpServer& a);
void scan(const args::Scan& a);
void hook(const args::HookAction& a);
void generate(const args::GenerateAction& a);
void diff(const args::Diff& a);
void config(const args::ConfigAction& a);
void health(const args::Health& a);
void status();
void projects(const args::Projects& a);
void guide();
void bulk(const args::BulkAction& a);

// For commands whose handlers have not landed yet: a failure line and status 1.
using console::not_available_yet;

}  // namespace keldplus::commands
