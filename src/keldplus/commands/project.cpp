// project: the desktop application's projects as demonstration output. list, create and delete
// only look whether the application is running; nothing is read from or written to the vault.

#include <optional>
#include <string>

#include "cli/overloaded.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/listing.hpp"
#include "keldplus/commands/workspace.hpp"

namespace keldplus::commands {
namespace {

namespace a = args::project;

struct DemoProject {
  const char* id;
  const char* name;
  std::optional<std::string> description;
};

const DemoProject kDemoProjects[] = {
    {"proj_001", "My API", "Production API"},
    {"proj_002", "Website", "Main website"},
    {"proj_003", "Mobile App", std::nullopt},
};

Outcome create(const a::Create& x) {
  if (!desktop_app_running_or_said()) return {};
  console::outln(console::info_line("Creating project '" + terminal_safe(x.name) + "'..."));
  if (x.description) console::outln("  Description: " + terminal_safe(*x.description));
  console::outln();
  console::outln(console::success_line("Project created: proj_" + short_id()));
  if (x.agent_share) console::outln(console::success_line("Added to Agent Share"));
  return {};
}

Outcome get(const a::Get& x) {
  if (!check_optional_agent_token(x.token)) return {};
  console::outln(heading("Project Details: " + terminal_safe(x.id)));
  console::outln(std::string(40, '='));
  console::outln();
  console::outln("ID: " + terminal_safe(x.id));
  console::out(
      "Name: Example Project\n"
      "Description: Sample project description\n"
      "Created: 2024-01-15\n"
      "Updated: 2024-02-01\n"
      "\n"
      "Environment Files:\n"
      "  - env_dev\n"
      "  - env_staging\n"
      "  - env_production\n"
      "\n"
      "Secrets Count: 12\n");
  if (x.token) {
    console::outln();
    console::outln(console::info_line("Viewed via Agent Share"));
  }
  return {};
}

Outcome remove(const a::Delete& x) {
  if (!desktop_app_running_or_said()) return {};
  if (!confirmed_unless_yes(x.yes,
                            "Delete project '" + terminal_safe(x.id) + "'? This cannot be undone!"))
    return {};
  console::outln(console::success_line("Project '" + terminal_safe(x.id) + "' deleted"));
  return {};
}

Outcome list(const a::List& x) {
  if (x.agent_share) return agent_share_list(x.format);
  if (!probe_desktop_app()) {
    console::errln(console::warning_line("Keldris desktop app is not running"));
    return {};
  }
  return project_listing(x.format);
}

}  // namespace

Outcome project_listing(std::string_view format) {
  console::out(listing_head("Projects", 8));
  if (is_json_format(format)) {
    // Built as maps: the keys come out sorted.
    auto list = nlohmann::ordered_json::array();
    for (const auto& p : kDemoProjects) {
      nlohmann::ordered_json j;
      j["description"] = json_or_null(p.description);
      j["id"] = p.id;
      j["name"] = p.name;
      list.push_back(std::move(j));
    }
    console::out(json_text(list));
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& p : kDemoProjects) rows.push_back({p.id, p.name, p.description.value_or("-")});
  console::out(table({{"ID", 20}, {"Name", 25}, {"Description"}}, 80, rows));
  return {};
}

Outcome project(const args::ProjectAction& action) {
  return std::visit(cli::Overloaded{
                        [](const a::List& x) { return list(x); },
                        [](const a::Create& x) { return create(x); },
                        [](const a::Get& x) { return get(x); },
                        [](const a::Delete& x) { return remove(x); },
                    },
                    action);
}

}  // namespace keldplus::commands
