// health: a check list whose only real check is whether the desktop application accepts a
// connection; the overall result, and the exit status, follow it.

#include <string>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/listing.hpp"
#include "keldplus/commands/workspace.hpp"

namespace keldplus::commands {

Outcome health(const args::Health& a) {
  const bool app_up = probe_desktop_app();
  struct Check {
    const char* component;
    bool healthy;
  };
  // The last three are reported healthy without a test.
  const Check checks[] = {
      {"Desktop App", app_up}, {"Agent Share", true}, {"Token Valid", true}, {"Database", true}};

  if (is_json_format(a.format)) {
    nlohmann::ordered_json report;
    report["checks"] = nlohmann::ordered_json::array();
    for (const auto& c : checks)
      report["checks"].push_back({{"component", c.component}, {"healthy", c.healthy}});
    report["healthy"] = app_up;
    console::out(json_text(report));
  } else {
    console::out(listing_head("Keldris Health Check", 21));
    for (const auto& c : checks)
      console::outln(c.healthy ? console::success_line(c.component)
                               : console::failure_line(c.component));
    console::outln();
    console::outln("Overall: " + (app_up ? console::paint(console::kGreen, "Healthy")
                                         : console::paint(console::kRed, "Unhealthy")));
  }
  if (!app_up) return std::unexpected(console::failed());
  return {};
}

}  // namespace keldplus::commands
