// keld: run programs with a project's secrets, export and inject them, scan for hard-coded
// secrets, and serve AI agents over MCP.

#include <variant>

#include "cli/overloaded.hpp"
#include "console/output.hpp"
#include "keld/cli.hpp"
#include "keld/commands/commands.hpp"
#include "platform/program_name.hpp"

namespace {

console::Outcome dispatch(const keld::Commands& command) {
  namespace c = keld::commands;
  namespace a = keld::args;
  return std::visit(cli::Overloaded{
                        [](const a::Run& x) { return c::run(x); },
                        [](const a::Export& x) { return c::export_secrets(x); },
                        [](const a::Inject& x) { return c::inject(x); },
                        [](const a::Guide&) { return c::guide(); },
                        [](const a::Status&) { return c::status(); },
                        [](const a::Projects&) { return c::projects(); },
                        [](const a::Mcp& x) { return c::mcp(x); },
                        [](const a::Scan& x) { return c::scan(x); },
                        [](const a::Hook& x) { return c::hook(x.subcommand); },
                        [](const a::Diff& x) { return c::diff(x); },
                        [](const a::Generate& x) { return c::generate(x.subcommand); },
                        [](const a::Health& x) { return c::health(x); },
                        [](const a::Ssh& x) { return c::ssh(x.subcommand); },
                        [](const a::Doctor& x) { return c::doctor(x); },
                    },
                    command);
}

}  // namespace

int main(int argc, char** argv) {
  const console::Outcome started = console::init();
  const std::string bin = platform::program_name(argc > 0 ? argv[0] : "keld");
  return console::finish([&]() -> console::Outcome {
    if (!started) return started;
    auto parsed = keld::Cli::try_parse(bin, platform::arguments(argc, argv));
    if (!parsed) return cli::outcome_of(parsed.error());
    // An agent token given on the command line is readable by every user of the machine in the
    // process's command line: it goes from there as soon as it is read.
    if (const auto* mcp = std::get_if<keld::args::Mcp>(&parsed->subcommand); mcp && mcp->token) {
      platform::hide_argument_value(argc, argv, *mcp->token);
    }
    return dispatch(parsed->subcommand);
  });
}
