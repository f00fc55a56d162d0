// keld health: runs the installation checks and reports them, as a boxed text report or (--format
// json) a JSON document with a timestamp; it ends with 1 when a check fails, so scripts can gate
// on it. Failures are reported on standard output like the rest of the report.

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

using NamedResult = std::pair<std::string, checks::CheckResult>;

constexpr std::size_t kNameWidth = 15;

// Scripts must not rely on the order of the entries; a fixed one, the order the checks run in,
// is the friendliest to people.
std::vector<NamedResult> run_checks() {
  std::vector<NamedResult> results;
  results.emplace_back("desktop_app", checks::check_desktop_app());
  results.emplace_back("database", checks::check_database());
  results.emplace_back("configuration", checks::check_configuration());
  results.emplace_back("system", checks::check_system());
  return results;
}

void print_json(const std::vector<NamedResult>& results, bool healthy) {
  nlohmann::json checks = nlohmann::json::array();
  for (const auto& [name, result] : results) checks.push_back(reports::check_entry_json(name, result));
  const nlohmann::json report = {
      {"checks", std::move(checks)}, {"healthy", healthy}, {"timestamp", reports::rfc3339_utc_now()}};
  console::out(reports::json_report(report));
}

void print_text(const std::vector<NamedResult>& results, bool healthy) {
  console::out(title_box(62, 11, "Keldris Health Check", console::kCyan));
  console::outln();
  for (const auto& [name, result] : results) {
    std::string label = name + ":";
    if (label.size() < kNameWidth) label.append(kNameWidth - label.size(), ' ');
    console::outln(reports::check_mark(result.healthy) + " " + label + " " +
                   console::terminal_safe(result.message));
    for (const auto& detail : result.details) {
      console::outln(std::string(17, ' ') + console::terminal_safe(detail));
    }
  }
  console::outln();
  console::outln(healthy ? console::paint(console::kGreen, "✓ All systems healthy")
                         : console::paint(console::kRed, "✗ Some checks failed"));
}

}  // namespace

Outcome health(const args::Health& a) {
  const auto results = run_checks();
  bool healthy = true;
  for (const auto& [name, result] : results) healthy = healthy && result.healthy;
  if (a.format == "json") print_json(results, healthy);
  else print_text(results, healthy);
  if (!healthy) return std::unexpected(console::failed());
  return {};
}

}  // namespace keld::commands
