// keld: run programs with a project's secrets, export and inject them, scan for hard-coded
// secrets, and serve AI agents over MCP.

#include <variant>

#include "cli/overloaded.hpp"
#include "console/output.hpp"
#include "keld/cli.hpp"
#include "keld/commands/commands.hpp"
#include "platform/program_name.hpp"

namespace {

void dispatch(const keld::Commands& command) {
  namespace c = keld::commands;
  namespace a = keld::args;
  std::visit(cli::Overloaded{
                 [](const a::Run& x) { c::run(x); },
                 [](const a::Export& x) { c::export_secrets(x); },
                 [](const a::Inject& x) { c::run_inject(x); },
                 [](const a::Guide&) { c::guide(); },
                 [](const a::Status&) { c::status(); },
                 [](const a::Projects&) { c::projects(); },
                 [](const a::Mcp& x) { c::mcp(x); },
                 [](const a::Scan& x) { c::run_scan(x); },
                 [](const a::Hook& x) { c::hook(x.subcommand); },
                 [](const a::Diff& x) { c::run_diff(x); },
                 [](const a::Generate& x) { c::run_generate(x.subcommand); },
                 [](const a::Health& x) { c::health(x); },
                 [](const a::Ssh& x) { c::ssh(x.subcommand); },
                 [](const a::Doctor& x) { c::doctor(x); },
             },
             command);
}

}  // namespace

int main(int argc, char** argv) {
  console::init();
  const std::string bin = platform::program_name(argc > 0 ? argv[0] : "keld");
  auto parsed = keld::Cli::try_parse(bin, platform::arguments(argc, argv));
  if (!parsed) cli::exit_with(parsed.error());
  dispatch(parsed->subcommand);
  console::exit(0);
}
