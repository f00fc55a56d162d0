#pragma once
// The handlers of keldplus's commands, one file per command or command group. A handler returns
// its outcome; `main` turns it into the exit status.

#include <string>
#include <string_view>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/args.hpp"

namespace keldplus::commands {

using console::Outcome;
// What a user typed and what the desktop application sent are shown through it, escaped.
using console::terminal_safe;

// A failure the command reports and ends with: the failure line on standard error, status 1, so
// that a script does not go on as if the command had done its work.
inline std::unexpected<console::Failure> reported_failure(std::string_view message) {
  return std::unexpected(console::failed(console::failure_line(message) + "\n"));
}

Outcome run(const args::Run& a);
Outcome export_secrets(const args::Export& a);
Outcome inject(const args::Inject& a);
Outcome agent_share(const args::AgentShareAction& a);
Outcome password(const args::PasswordAction& a);
Outcome secret(const args::SecretAction& a);
Outcome project(const args::ProjectAction& a);
Outcome env(const args::EnvAction& a);
Outcome mcp_server(const args::McpServer& a);
Outcome scan(const args::Scan& a);
Outcome hook(const args::HookAction& a);
Outcome generate(const args::GenerateAction& a);
Outcome diff(const args::Diff& a);
Outcome config(const args::ConfigAction& a);
Outcome health(const args::Health& a);
Outcome status();
Outcome projects(const args::Projects& a);
Outcome guide();
Outcome bulk(const args::BulkAction& a);

// Listings that other commands show as well: the Agent Share projects (also `project list
// --agent-share` and `projects`) and the projects once the desktop application answered (also
// `projects`).
Outcome agent_share_list(std::string_view format);
Outcome project_listing(std::string_view format);


}  // namespace keldplus::commands
