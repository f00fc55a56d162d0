// agent-share: the Agent Share workspace as demonstration output. Nothing is read from or
// written to the vault or the desktop application; add, remove, status and init only look
// whether the application is running.

#include <cstdint>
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

namespace a = args::agent_share;

// The fields of one Agent Share entry as this file shows them; created_at is a plain integer
// written to JSON unchanged.
struct AgentShareProject {
  std::string id;
  std::string project_id;
  std::string display_name;
  std::optional<std::string> description;
  std::int64_t created_at = 0;
};

// The single entry that both the JSON and the table listing print.
const AgentShareProject kDemoProject{"asp_001", "proj_001", "My API", "Production API secrets",
                                     1700000000};

// ordered_json keeps insertion order, so the keys come out in the order set here, id first.
nlohmann::ordered_json to_json(const AgentShareProject& p) {
  nlohmann::ordered_json j;
  j["id"] = p.id;
  j["project_id"] = p.project_id;
  j["display_name"] = p.display_name;
  j["description"] = json_or_null(p.description);
  j["created_at"] = p.created_at;
  return j;
}

// A given token ends the command either way: a malformed one gets "Invalid agent token", a
// well-formed one the desktop-app instructions, and both return an empty Outcome. Without a token,
// only the application check runs before the would-add summary is printed.
Outcome add(const a::Add& x) {
  console::outln(
      console::info_line("Adding project '" + terminal_safe(x.project) + "' to Agent Share..."));
  if (x.token) {
    if (!has_agent_token_form(*x.token)) {
      console::errln(console::failure_line("Invalid agent token"));
      return {};
    }
    // Agents never add projects themselves.
    console::errln(
        console::failure_line("Projects must be added to Agent Share via the desktop app"));
    console::out(
        "\n"
        "To add a project:\n"
        "  1. Open Keldris desktop app\n"
        "  2. Navigate to the project\n"
        "  3. Click 'Add to Agent Share'\n");
    return {};
  }
  if (!desktop_app_running_or_said()) return {};
  console::outln(console::info_line("Would add project to Agent Share:"));
  console::outln("  Project ID: " + terminal_safe(x.project));
  // With no name, the display name falls back to the project text itself, e.g. project "api" shows
  // as "api".
  console::outln("  Display Name: " + terminal_safe(x.name.value_or(x.project)));
  if (x.description) console::outln("  Description: " + terminal_safe(*x.description));
  console::outln();
  console::outln(console::success_line("Connect to desktop app to complete this operation"));
  return {};
}

Outcome remove(const a::Remove& x) {
  if (!desktop_app_running_or_said()) return {};
  // The removal line prints only after both checks pass; x.yes is passed on to
  // confirmed_unless_yes.
  if (!confirmed_unless_yes(x.yes,
                            "Remove project '" + terminal_safe(x.project) + "' from Agent Share?"))
    return {};
  console::outln(
      console::success_line("Removed project '" + terminal_safe(x.project) + "' from Agent Share"));
  return {};
}

Outcome show_status() {
  // 18 equals the length of the title "Agent Share Status", as 20 does for "Agent Share Projects"
  // below.
  console::out(listing_head("Agent Share Status", 18));
  const bool running = probe_desktop_app();
  console::outln("Desktop App: " + (running ? console::success_line("Connected")
                                            : console::warning_line("Not running")));
  console::outln("Agent Share: " + console::success_line("Enabled"));
  // These counts are fixed text, printed whether or not the application is running.
  console::out(
      "  Folder: Agent Vault\n"
      "  Projects: 5\n"
      "  Passwords: 12\n");
  if (!running) {
    console::outln();
    console::outln(console::info_line("Start the desktop app for full status information"));
  }
  return {};
}

Outcome init(const a::Init& x) {
  console::outln(console::info_line("Initializing Agent Share workspace..."));
  if (!desktop_app_running_or_said()) {
    console::errln("   Please start the desktop app first");
    return {};
  }
  if (x.force) {
    console::outln(console::warning_line("Force reinitialization requested"));
    // Init has no yes member, so false is passed in its place.
    if (!confirmed_unless_yes(false, "This will reset Agent Share settings. Continue?")) return {};
  }
  console::outln(console::success_line("Agent Share workspace initialized"));
  console::out(
      "\n"
      "Next steps:\n"
      "  1. Create agent tokens: keld token create --name 'My Agent'\n"
      "  2. Add projects: Open desktop app → Project → Add to Agent Share\n"
      "  3. Start using: keld agent-share list --token <TOKEN>\n");
  return {};
}

}  // namespace

Outcome agent_share_list(std::string_view format) {
  console::out(listing_head("Agent Share Projects", 20));
  // A JSON format prints a one-element array; any other format prints the table.
  if (is_json_format(format)) {
    console::out(json_text(nlohmann::ordered_json::array({to_json(kDemoProject)})));
    return {};
  }
  const auto& p = kDemoProject;
  // Widths 20 and 30 for the first two columns, none for the last; an absent description would
  // show as "-".
  console::out(table({{"ID", 20}, {"Name", 30}, {"Description"}}, 80,
                     {{p.id, p.display_name, p.description.value_or("-")}}));
  return {};
}

Outcome agent_share(const args::AgentShareAction& action) {
  // Each AgentShareAction alternative has exactly one lambda here, so an alternative added to the
  // variant without a case here fails to compile.
  return std::visit(cli::Overloaded{
                        [](const a::List& x) { return agent_share_list(x.format); },
                        [](const a::Add& x) { return add(x); },
                        [](const a::Remove& x) { return remove(x); },
                        [](const a::Status&) { return show_status(); },
                        [](const a::Init& x) { return init(x); },
                    },
                    action);
}

}  // namespace keldplus::commands
