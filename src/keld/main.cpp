// keld: run programs with a project's secrets, export and inject them, scan for hard-coded
// secrets, and serve AI agents over MCP.

#include <type_traits>
#include <variant>

#include "console/output.hpp"
#include "keld/cli.hpp"
#include "keld/commands/commands.hpp"

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

void dispatch(const keld::Commands& command) {
  namespace c = keld::commands;
  namespace a = keld::args;
  std::visit(Overloaded{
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
  const keld::Cli cli = keld::Cli::parse(argc, argv);
  dispatch(cli.subcommand);
  console::exit(0);
}
