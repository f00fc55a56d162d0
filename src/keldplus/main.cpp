// keldplus: the command-line client for a project's secrets, the Agent Share workspace, the
// password store and the pre-commit hook.

#include <variant>

#include "cli/overloaded.hpp"
#include "cli/report.hpp"
#include "console/output.hpp"
#include "keldplus/cli.hpp"
#include "keldplus/commands/commands.hpp"
#include "platform/program_name.hpp"

namespace {

void dispatch(const keldplus::CliCommand& command) {
  namespace c = keldplus::commands;
  namespace a = keldplus::args;
  std::visit(cli::Overloaded{
                 [](const a::Run& x) { c::run(x); },
                 [](const a::Export& x) { c::export_secrets(x); },
                 [](const a::Inject& x) { c::inject(x); },
                 [](const a::AgentShare& x) { c::agent_share(x.action); },
                 [](const a::Password& x) { c::password(x.action); },
                 [](const a::Secret& x) { c::secret(x.action); },
                 [](const a::Project& x) { c::project(x.action); },
                 [](const a::Env& x) { c::env(x.action); },
                 [](const a::McpServer& x) { c::mcp_server(x); },
                 [](const a::Scan& x) { c::scan(x); },
                 [](const a::Hook& x) { c::hook(x.action); },
                 [](const a::Generate& x) { c::generate(x.action); },
                 [](const a::Diff& x) { c::diff(x); },
                 [](const a::Config& x) { c::config(x.action); },
                 [](const a::Health& x) { c::health(x); },
                 [](const a::Status&) { c::status(); },
                 [](const a::Projects& x) { c::projects(x); },
                 [](const a::Guide&) { c::guide(); },
                 [](const a::Bulk& x) { c::bulk(x.action); },
             },
             command);
}

// The whole life of the process: parse, run one command, end with its status.
[[noreturn]] void cli_main(int argc, char** argv) {
  console::init();
  const std::string bin = platform::program_name(argc > 0 ? argv[0] : "keldplus");
  auto parsed = keldplus::Cli::try_parse(bin, platform::arguments(argc, argv));
  if (!parsed) cli::exit_with(parsed.error());
  // The global verbose flag changes no command's output.
  dispatch(parsed->command);
  console::exit(0);
}

}  // namespace

int main(int argc, char** argv) { cli_main(argc, argv); }
