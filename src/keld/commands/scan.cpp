// keld scan: looks for hard-coded secrets in a folder or in what is staged for the next commit.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"
#include "keld/scanner/file_text.hpp"
#include "keld/scanner/matcher.hpp"
#include "keld/scanner/patterns.hpp"
#include "keld/scanner/report.hpp"
#include "keld/scanner/skip.hpp"
#include "keld/scanner/walk.hpp"
#include "text/unicode.hpp"

namespace keld::commands {
namespace {

namespace sc = keld::scanner;

// The files of one scan, complete before the first is read, and how to read each.
struct FileList {
  std::vector<std::string> paths;
  std::function<std::optional<std::string>(std::size_t index, const std::string& path)> read;
};

FileList folder_files(const std::string& root) {
  return {sc::collect_files(root), [](std::size_t, const std::string& path) { return sc::read_file(path); }};
}

}  // namespace

void run_scan(const args::Scan& a) {
  const sc::SecretPatterns patterns = sc::build_secret_patterns();
  FileList files = folder_files(a.path);
  if (files.paths.empty()) {
    console::outln(console::warning_line("No files to scan"));
    return;
  }
  console::out(sc::scanning_line(files.paths.size()));

  sc::Findings findings;
  for (std::size_t i = 0; i < files.paths.size(); ++i) {
    if (sc::should_skip_path(files.paths[i])) continue;
    const std::optional<std::string> content = files.read(i, files.paths[i]);
    if (!content || !sc::is_scannable_text(*content)) continue;
    sc::Findings found =
        sc::scan_text(patterns, text::to_utf8_lossy(files.paths[i]), *content, a.entropy_threshold);
    findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
  }

  console::out(a.format == "json" ? sc::json_report(findings) : sc::text_report(findings));
  if (a.fail_on_found && !findings.empty()) console::exit(1);
}

}  // namespace keld::commands
