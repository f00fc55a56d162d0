// keld doctor: runs every installation check and reports each in a section of its own, with the
// details that help fix it, as text or (--format json) as a JSON array. It always ends with 0:
// it diagnoses, it does not gate.

#include <string>
#include <utility>
#include <vector>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/checks.hpp"
#include "keld/commands/commands.hpp"
#include "keld/commands/report_box.hpp"
#include "keld/commands/reports.hpp"

namespace keld::commands {
namespace {

using Section = std::pair<std::string, checks::CheckResult>;

std::vector<Section> run_sections() {
  std::vector<Section> sections;
  sections.emplace_back("App Connection", checks::check_desktop_app());
  sections.emplace_back("Database", checks::check_database());
  sections.emplace_back("SSH Agent", checks::check_ssh_agent());
  sections.emplace_back("Configuration", checks::check_configuration());
  sections.emplace_back("System", checks::check_system());
  return sections;
}

void print_json(const std::vector<Section>& sections) {
  nlohmann::json report = nlohmann::json::array();
  for (const auto& [title, result] : sections) {
    report.push_back({{"check", title},
                      {"healthy", result.healthy},
                      {"message", result.message},
                      {"details", result.details}});
  }
  console::out(reports::json_report(report));
}

void print_text(const std::vector<Section>& sections) {
  console::out(title_box(50, 14, "Keldris Doctor"));
  console::outln();
  bool all_healthy = true;
  for (const auto& [title, result] : sections) {
    all_healthy = all_healthy && result.healthy;
    console::outln("  " + reports::check_mark(result.healthy) + " " + title + ": " +
                   console::terminal_safe(result.message));
    for (const auto& detail : result.details)
      console::outln("    " + console::terminal_safe(detail));
  }
  console::outln();
  console::outln(all_healthy ? "  " + console::paint(console::kGreen, "All checks passed!") +
                                   " Your Keldris installation is healthy."
                             : "  " + console::paint(console::kYellow, "Some checks failed.") +
                                   " Review the issues above.");
}

}  // namespace

// doctor diagnoses; it never fails, whatever it finds.
Outcome doctor(const args::Doctor& a) {
  const auto sections = run_sections();
  if (a.format == "json") print_json(sections);
  else print_text(sections);
  return {};
}

}  // namespace keld::commands
