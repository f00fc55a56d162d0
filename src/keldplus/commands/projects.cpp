// projects: the Agent Share projects when asked for them (or given a token), otherwise the
// desktop application's projects once it answers.

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/workspace.hpp"

namespace keldplus::commands {

Outcome projects(const args::Projects& a) {
  // The token only selects the listing; its form is not looked at here.
  if (a.agent_share || a.token) return agent_share_list("table");
  if (!probe_desktop_app()) {
    console::errln(console::warning_line("Keldris desktop app is not running"));
    console::errln("   Please start the desktop app to list projects");
    return {};
  }
  return project_listing("table");
}

}  // namespace keldplus::commands
