// config: command-line preferences as fixed messages. There is no configuration file; nothing is
// read or stored.

#include <string>

#include "cli/overloaded.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/listing.hpp"

namespace keldplus::commands {

// Each alternative only prints a message; no value is read from or written to any store, so Set
// merely echoes the key and value it was given.
Outcome config(const args::ConfigAction& action) {
  namespace a = args::config;
  // cli::Overloaded lets std::visit call the lambda that matches the alternative `action` holds;
  // all four lambdas return nothing, so the visit has no result.
  std::visit(
      cli::Overloaded{
          [](const a::Show&) {
            console::outln(heading("CLI Configuration"));
            console::out(
                "=================\n"
                "\n"
                "default_format: env\n"
                "auto_copy: false\n"
                "show_values: false\n");
          },
          [](const a::Set& x) {
            console::outln(console::info_line("Setting " + terminal_safe(x.key) + " = " +
                                              terminal_safe(x.value)));
          },
          [](const a::Get& x) {
            // The reply is "(not set)" for every key, because no store is consulted.
            console::outln(console::info_line(terminal_safe(x.key) + " = (not set)"));
          },
          [](const a::Reset&) {
            console::outln(console::success_line("Configuration reset to defaults"));
          },
      },
      action);
  // Every config action therefore ends in success, exit status 0.
  return {};
}

}  // namespace keldplus::commands
