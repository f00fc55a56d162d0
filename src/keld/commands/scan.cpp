// keld scan: looks for hard-coded secrets in a folder or in what is staged for the next commit.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"
#include "keld/scanner/file_text.hpp"
#include "keld/scanner/matcher.hpp"
#include "keld/scanner/patterns.hpp"
#include "keld/scanner/report.hpp"
#include "keld/scanner/skip.hpp"
#include "keld/scanner/staged.hpp"
#include "keld/scanner/walk.hpp"
#include "text/unicode.hpp"

namespace keld::commands {
namespace {

namespace sc = keld::scanner;

// The files of one scan, complete before the first is read, and how to read each.
struct FileList {
  std::vector<std::string> paths;
  // The content of file `path`, possibly held in `buffer`; nothing when it cannot be read.
  std::function<std::optional<std::string_view>(const std::string& path, std::string& buffer)> read;
};

FileList folder_files(const std::string& root) {
  return {sc::collect_files(root), [](const std::string& path, std::string& buffer) -> std::optional<std::string_view> {
            if (!sc::read_file(path, buffer)) return std::nullopt;
            return buffer;
          }};
}

// What the next commit will hold: the names from git, the content from the index. A file deleted
// or changed in the working tree after staging is scanned as staged.
FileList staged_files() {
  auto names = sc::list_staged_files();
  if (!names) console::fatal(names.error().message, names.error().cause);
  std::vector<std::string> wanted;
  for (const auto& name : *names)
    if (!sc::should_skip_path(name)) wanted.push_back(name);
  auto contents = sc::read_staged_contents(wanted);
  if (!contents) console::fatal(contents.error().message, contents.error().cause);
  auto shared = std::make_shared<sc::StagedContents>(std::move(*contents));
  return {std::move(*names), [shared](const std::string& path, std::string&) {
            auto content = shared->find(path);
            if (!content) console::fatal(content.error().message, content.error().cause);
            return *content;
          }};
}

}  // namespace

void run_scan(const args::Scan& a) {
  const sc::SecretPatterns patterns = sc::build_secret_patterns();
  FileList files = a.staged ? staged_files() : folder_files(a.path);
  if (files.paths.empty()) {
    console::outln(console::warning_line("No files to scan"));
    return;
  }
  console::out(sc::scanning_line(files.paths.size()));

  sc::Findings findings;
  std::string buffer;
  for (std::size_t i = 0; i < files.paths.size(); ++i) {
    if (sc::should_skip_path(files.paths[i])) continue;
    const std::optional<std::string_view> content = files.read(files.paths[i], buffer);
    if (!content || !sc::is_scannable_text(*content)) continue;
    sc::scan_text(patterns, text::to_utf8_lossy(files.paths[i]), *content, a.entropy_threshold, findings);
  }

  const sc::ReportSink to_stdout = [](std::string_view piece) { console::out(piece); };
  if (a.format == "json")
    sc::write_json_report(findings, to_stdout);
  else
    sc::write_text_report(findings, to_stdout);
  if (a.fail_on_found && !findings.empty()) console::exit(1);
}

}  // namespace keld::commands
