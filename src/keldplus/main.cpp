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

// std::visit needs a callable for every alternative of the CliCommand variant, so each new command
// needs its lambda here; records that carry an action hand on only that action, and Status and
// Guide hand on nothing.
console::Outcome dispatch(const keldplus::CliCommand& command) {
  namespace c = keldplus::commands;
  namespace a = keldplus::args;
  return std::visit(cli::Overloaded{
                 [](const a::Run& x) { return c::run(x); },
                 [](const a::Export& x) { return c::export_secrets(x); },
                 [](const a::Inject& x) { return c::inject(x); },
                 [](const a::AgentShare& x) { return c::agent_share(x.action); },
                 [](const a::Password& x) { return c::password(x.action); },
                 [](const a::Secret& x) { return c::secret(x.action); },
                 [](const a::Project& x) { return c::project(x.action); },
                 [](const a::Env& x) { return c::env(x.action); },
                 [](const a::McpServer& x) { return c::mcp_server(x); },
                 [](const a::Scan& x) { return c::scan(x); },
                 [](const a::Hook& x) { return c::hook(x.action); },
                 [](const a::Generate& x) { return c::generate(x.action); },
                 [](const a::Diff& x) { return c::diff(x); },
                 [](const a::Config& x) { return c::config(x.action); },
                 [](const a::Health& x) { return c::health(x); },
                 [](const a::Status&) { return c::status(); },
                 [](const a::Projects& x) { return c::projects(x); },
                 [](const a::Guide&) { return c::guide(); },
                 [](const a::Bulk& x) { return c::bulk(x.action); },
             },
             command);
}

}  // namespace

int main(int argc, char** argv) {
  // Initialisation runs before parsing; its failure is not returned at once but checked inside the
  // lambda, so it still leaves through console::finish like every other outcome.
  const console::Outcome started = console::init();
  // When argc is 0 there is no argv[0], and "keldplus" is used as the program name.
  const std::string bin = platform::program_name(argc > 0 ? argv[0] : "keldplus");
  return console::finish([&]() -> console::Outcome {
    if (!started) return started;
    auto parsed = keldplus::Cli::try_parse(bin, platform::arguments(argc, argv));
    // A parse failure is turned into an Outcome by cli::outcome_of, so parse errors and command
    // results share one exit path.
    if (!parsed) return cli::outcome_of(parsed.error());
    // The global verbose flag changes no command's output.
    return dispatch(parsed->command);
  });
}
