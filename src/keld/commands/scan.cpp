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
using sc::Findings;

// git could not say what is staged: a hook must not let the commit through as if nothing were.
console::Failure git_failure(const sc::GitError& error) {
  if (!error.git_failed) return console::fatal_stop(error.message, error.cause);
  return console::failed(
      console::failure_line(console::terminal_safe(error.message + ": " + error.cause)) + "\n");
}

// The files of one scan, complete before the first is read, and how to scan each.
struct FileList {
  std::vector<std::string> paths;
  // Scans file `path`, shown as `shown`, into `findings`; a file that cannot be read or is not
  // text adds nothing.
  std::function<Outcome(const std::string& path, std::string_view shown, Findings& findings)> scan;
};

FileList folder_files(const sc::SecretPatterns& patterns, const args::Scan& a) {
  return {sc::collect_files(a.path), [&patterns, threshold = a.entropy_threshold, buffer = std::string()](
                                         const std::string& path, std::string_view shown, Findings& findings) mutable {
            sc::scan_file(patterns, shown, path, threshold, findings, buffer);
            return Outcome{};
          }};
}

// What the next commit will hold: the names from git, the content from the index. A file deleted
// or changed in the working tree after staging is scanned as staged.
std::expected<FileList, console::Failure> staged_files(const sc::SecretPatterns& patterns, const args::Scan& a) {
  auto names = sc::list_staged_files();
  if (!names) return std::unexpected(git_failure(names.error()));
  std::vector<std::string> wanted;
  for (const auto& name : *names)
    if (!sc::should_skip_path(name)) wanted.push_back(name);
  auto contents = sc::read_staged_contents(wanted);
  if (!contents) return std::unexpected(console::fatal_stop(contents.error().message, contents.error().cause));
  auto shared = std::make_shared<sc::StagedContents>(std::move(*contents));
  return FileList{std::move(*names), [shared, &patterns, threshold = a.entropy_threshold](
                                         const std::string& path, std::string_view shown, Findings& findings) -> Outcome {
                    auto content = shared->find(path);
                    if (!content) return std::unexpected(console::fatal_stop(content.error().message, content.error().cause));
                    if (!*content || !sc::is_scannable_text(**content)) return {};
                    sc::scan_text(patterns, shown, **content, threshold, findings);
                    return {};
                  }};
}

}  // namespace

Outcome scan(const args::Scan& a) {
  const sc::SecretPatterns patterns = sc::build_secret_patterns();
  auto listed = a.staged ? staged_files(patterns, a) : folder_files(patterns, a);
  if (!listed) return std::unexpected(listed.error());
  FileList& files = *listed;
  // In JSON format standard output carries only the report, so that it can be piped on.
  const auto banner = [json = a.format == "json"](std::string_view text) {
    if (json) console::err(text);
    else console::out(text);
  };
  if (files.paths.empty()) {
    banner(console::warning_line("No files to scan") + "\n");
    return {};
  }
  banner(sc::scanning_line(files.paths.size()));

  Findings findings;
  for (const auto& path : files.paths) {
    if (sc::should_skip_path(path)) continue;
    if (auto scanned = files.scan(path, text::to_utf8_lossy(path), findings); !scanned) return scanned;
  }

  const sc::ReportSink to_stdout = [](std::string_view piece) { console::out(piece); };
  if (a.format == "json")
    sc::write_json_report(findings, to_stdout);
  else
    sc::write_text_report(findings, to_stdout);
  if (a.fail_on_found && !findings.empty()) return std::unexpected(console::failed());
  return {};
}

}  // namespace keld::commands
