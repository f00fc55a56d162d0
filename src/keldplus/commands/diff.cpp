// diff: the report layout of an environment comparison with fixed content. Nothing is asked of
// the desktop application; the real comparison is `keld diff`.

#include <string>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/listing.hpp"

namespace keldplus::commands {

Outcome diff(const args::Diff& a) {
  console::outln(heading("Environment Diff for: " + terminal_safe(a.project.value_or("default"))));
  console::outln(std::string(40, '='));
  console::outln();
  if (a.env.size() != 2) {
    console::errln(console::failure_line("Error: diff requires exactly 2 environments"));
    console::errln("  Usage: keld diff -e env1 -e env2");
    return {};
  }
  console::outln("Comparing: " + terminal_safe(a.env[0]) + " vs " + terminal_safe(a.env[1]));
  console::outln();
  console::outln(heading("Only in first environment:"));
  console::outln("  OLD_VAR");
  console::outln();
  console::outln(heading("Only in second environment:"));
  console::outln("  NEW_VAR");
  console::outln();
  console::outln(heading("Different values:"));
  console::outln(a.show_values ? "  API_URL: http://dev-api.example.com → http://api.example.com"
                               : "  API_URL: **** → **** (use --show-values to see)");
  return {};
}

}  // namespace keldplus::commands
