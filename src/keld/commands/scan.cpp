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
  // Fills the buffer with the content of file `index`; false when it cannot be read.
  std::function<bool(std::size_t index, const std::string& path, std::string& buffer)> read;
};

FileList folder_files(const std::string& root) {
  return {sc::collect_files(root),
          [](std::size_t, const std::string& path, std::string& buffer) { return sc::read_file(path, buffer); }};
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
  std::string content;
  for (std::size_t i = 0; i < files.paths.size(); ++i) {
    if (sc::should_skip_path(files.paths[i])) continue;
    if (!files.read(i, files.paths[i], content) || !sc::is_scannable_text(content)) continue;
    sc::scan_text(patterns, text::to_utf8_lossy(files.paths[i]), content, a.entropy_threshold, findings);
  }

  console::out(a.format == "json" ? sc::json_report(findings) : sc::text_report(findings));
  if (a.fail_on_found && !findings.empty()) console::exit(1);
}

}  // namespace keld::commands
