#include "keld/scanner/staged.hpp"

#include <charconv>
#include <optional>

#include "platform/process.hpp"

namespace keld::scanner {
namespace {

constexpr std::string_view kRunFailed = "Failed to run git";
constexpr std::string_view kReadFailed = "Failed to read staged files from git";

std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find('\0');
    out.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// One answer of `git cat-file --batch`: "<oid> <type> <size>\n<content>\n", or the request
// followed by " missing\n".
struct BatchReader {
  std::string_view out;
  std::size_t pos = 0;

  // Nothing when the output does not have the expected form.
  std::optional<std::optional<std::string_view>> next_blob(std::string_view request) {
    const std::string missing = std::string(request) + " missing\n";
    if (out.substr(pos, missing.size()) == missing) {
      pos += missing.size();
      return std::optional<std::string_view>();
    }
    const auto eol = out.find('\n', pos);
    if (eol == std::string_view::npos) return std::nullopt;
    const std::string_view header = out.substr(pos, eol - pos);
    const auto first_space = header.find(' ');
    const auto last_space = header.rfind(' ');
    if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
    const std::string_view type = header.substr(first_space + 1, last_space - first_space - 1);
    std::size_t size = 0;
    const std::string_view digits = header.substr(last_space + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    const std::size_t start = eol + 1;
    if (out.size() < start + size + 1 || out[start + size] != '\n') return std::nullopt;
    pos = start + size + 1;
    if (type != "blob") return std::optional<std::string_view>();
    return std::optional<std::string_view>(out.substr(start, size));
  }
};

}  // namespace

std::expected<std::vector<std::string>, GitError> list_staged_files() {
  // NUL-separated names are never quoted, so names with non-ASCII characters arrive as they are.
  // Without rename detection a renamed file shows as added and is scanned like any other. A link
  // replaced by a file (or the other way round) is a type change: its content is new all the same.
  // Names are always from the top of the repository, as the index is read, even where the
  // repository's configuration would make them relative to the current folder. (A setting rather
  // than --no-relative: a git too old for that option would fail, and a failing git means no
  // files to scan.)
  auto result = platform::capture("git", {"-c", "diff.relative=false", "diff", "--cached", "--name-only",
                                          "--diff-filter=ACMT", "--no-renames", "-z"});
  if (!result) return std::unexpected(GitError{std::string(kRunFailed), result.error().text});
  if (result->status != 0) return std::vector<std::string>{};
  return split_at_nul(result->out);
}

std::optional<std::string_view> StagedContents::find(const std::string& path) const {
  const auto it = blobs_.find(path);
  if (it == blobs_.end()) return std::nullopt;
  return it->second;
}

std::expected<StagedContents, GitError> read_staged_contents(const std::vector<std::string>& paths) {
  StagedContents contents;
  if (paths.empty()) return contents;
  // ":0:<path>" names the stage-0 entry of the index; the explicit stage keeps a path such as
  // "0:x" from being read as one.
  std::vector<std::string> requests;
  std::string input;
  for (const auto& path : paths) {
    requests.push_back(":0:" + path);
    input += requests.back();
    input += '\0';
  }
  platform::CaptureOptions options;
  options.stdin_data = std::move(input);
  auto result = platform::capture("git", {"cat-file", "--batch", "-z"}, options);
  if (!result) return std::unexpected(GitError{std::string(kRunFailed), result.error().text});
  if (result->status != 0)
    return std::unexpected(GitError{std::string(kReadFailed), first_line(result->err)});
  contents.output_ = std::make_unique<std::string>(std::move(result->out));
  BatchReader reader{*contents.output_};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto blob = reader.next_blob(requests[i]);
    if (!blob) return std::unexpected(GitError{std::string(kReadFailed), "unexpected output of git cat-file"});
    if (*blob) contents.blobs_.emplace(paths[i], **blob);
  }
  return contents;
}

}  // namespace keld::scanner
