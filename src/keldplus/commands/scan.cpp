// scan: the report layout of a secret scan with fixed findings. No file is opened; the real
// scanner is `keld scan`.

#include <string>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/listing.hpp"

namespace keldplus::commands {
namespace {

struct Finding {
  const char* file;
  int line;
  const char* type;
};

const Finding kScanDemoFindings[] = {
    {"src/config.js", 15, "AWS Access Key"},
    {"config.env", 3, "API Key"},
};

}  // namespace

Outcome scan(const args::Scan& a) {
  console::outln(console::info_line("Scanning for hardcoded secrets..."));
  console::outln("  Path: " + terminal_safe(a.path));
  console::outln(std::string("  Staged only: ") + (a.staged ? "true" : "false"));
  // Only the path "." has findings; the path is compared as text, nothing is read.
  if (a.path != ".") {
    console::outln();
    console::outln(console::success_line("No secrets found"));
    return {};
  }
  console::outln();
  console::outln(console::warning_line("Found " + std::to_string(std::size(kScanDemoFindings)) +
                                       " potential secrets:"));
  if (is_json_format(a.format)) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& f : kScanDemoFindings)
      list.push_back({{"file", f.file}, {"line", f.line}, {"type", f.type}});
    console::out(json_text(list));
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const auto& f : kScanDemoFindings)
      rows.push_back({f.file, std::to_string(f.line), f.type});
    console::outln();
    console::out(table({{"File", 30}, {"Line", 10}, {"Type"}}, 60, rows));
  }
  if (a.fail_on_found) return std::unexpected(console::failed());
  return {};
}

}  // namespace keldplus::commands
