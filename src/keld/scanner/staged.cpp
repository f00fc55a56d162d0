#include "keld/scanner/staged.hpp"

#include <charconv>
#include <optional>

#include "platform/process.hpp"

namespace keld::scanner {
namespace {

constexpr std::string_view kRunFailed = "Failed to run git";
constexpr std::string_view kListFailed = "Failed to list staged files";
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

// The content read from git in one call, unless a single file is larger: a few such parts are
// cheap, and memory stays bounded by the part rather than the commit.
constexpr std::size_t kPartBytes = std::size_t{32} << 20;

struct ObjectHeader {
  std::string_view oid;
  std::string_view type;
  std::size_t size = 0;
};

// Reads the answers of `git cat-file --batch-check` ("<oid> <type> <size>\n") and `--batch` (the
// same header, then "<content>\n"); either gives "<request> missing\n" for a name without object.
struct BatchReader {
  std::string_view out;
  std::size_t pos = 0;

  // Nothing when the output does not have the expected form; an empty header for a missing object.
  std::optional<std::optional<ObjectHeader>> next_header(std::string_view request) {
    const std::string missing = std::string(request) + " missing\n";
    if (out.substr(pos, missing.size()) == missing) {
      pos += missing.size();
      return std::optional<ObjectHeader>();
    }
    const auto eol = out.find('\n', pos);
    if (eol == std::string_view::npos) return std::nullopt;
    const std::string_view header = out.substr(pos, eol - pos);
    const auto first_space = header.find(' ');
    const auto last_space = header.rfind(' ');
    if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
    ObjectHeader h;
    h.oid = header.substr(0, first_space);
    h.type = header.substr(first_space + 1, last_space - first_space - 1);
    const std::string_view digits = header.substr(last_space + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), h.size);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    pos = eol + 1;
    return std::optional<ObjectHeader>(h);
  }

  // The content after a header of `--batch`.
  std::optional<std::string_view> content(std::size_t size) {
    if (size >= out.size() - pos || out[pos + size] != '\n') return std::nullopt;
    const std::string_view data = out.substr(pos, size);
    pos += size + 1;
    return data;
  }
};

std::expected<std::string, GitError> run_cat_file(const char* mode, std::string input) {
  platform::CaptureOptions options;
  options.stdin_data = std::move(input);
  auto result = platform::capture("git", {"cat-file", mode, "-z"}, options);
  if (!result) return std::unexpected(GitError{std::string(kRunFailed), result.error().text});
  if (result->status != 0)
    return std::unexpected(GitError{std::string(kReadFailed), first_line(result->err)});
  return std::move(result->out);
}

GitError unexpected_output() { return GitError{std::string(kReadFailed), "unexpected output of git cat-file"}; }

}  // namespace

std::expected<std::vector<std::string>, GitError> list_staged_files() {
  // NUL-separated names are never quoted, so names with non-ASCII characters arrive as they are.
  // Without rename detection a renamed file shows as added and is scanned like any other. A link
  // replaced by a file (or the other way round) is a type change: its content is new all the same.
  // Names are always from the top of the repository, as the index is read, even where the
  // repository's configuration would make them relative to the current folder. (A setting rather
  // than --no-relative: a git too old for that option would fail.)
  auto result = platform::capture("git", {"-c", "diff.relative=false", "diff", "--cached", "--name-only",
                                          "--diff-filter=ACMT", "--no-renames", "-z"});
  if (!result) return std::unexpected(GitError{std::string(kRunFailed), result.error().text});
  // Outside a repository, or whenever git fails, nothing is known about the commit.
  if (result->status != 0) {
    // Outside a repository `git diff` reads its options as those of a comparison of two paths and
    // complains about them; what git says about the folder itself is the useful part then.
    auto where = platform::capture("git", {"rev-parse", "--git-dir"});
    const bool outside = where && where->status != 0 && !where->err.empty();
    return std::unexpected(
        GitError{std::string(kListFailed), first_line(outside ? where->err : result->err), true});
  }
  return split_at_nul(result->out);
}

std::expected<std::optional<std::string_view>, GitError> StagedContents::find(const std::string& path) {
  const auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::optional<std::string_view>();
  const Blob& blob = blobs_[it->second];
  if (blob.part != loaded_part_) {
    if (auto loaded = load_part(blob.part); !loaded) return std::unexpected(loaded.error());
  }
  return std::optional<std::string_view>(std::string_view(loaded_).substr(blob.offset, blob.size));
}

std::expected<void, GitError> StagedContents::load_part(std::size_t part) {
  loaded_part_ = static_cast<std::size_t>(-1);
  loaded_ = std::string();
  std::string input;
  for (const auto& blob : blobs_)
    if (blob.part == part) (input += blob.oid) += '\0';
  auto out = run_cat_file("--batch", std::move(input));
  if (!out) return std::unexpected(out.error());
  loaded_ = std::move(*out);
  BatchReader reader{loaded_};
  for (auto& blob : blobs_) {
    if (blob.part != part) continue;
    const auto header = reader.next_header(blob.oid);
    if (!header || !*header || (*header)->type != "blob" || (*header)->size != blob.size)
      return std::unexpected(unexpected_output());
    const auto content = reader.content(blob.size);
    if (!content) return std::unexpected(unexpected_output());
    blob.offset = static_cast<std::size_t>(content->data() - loaded_.data());
  }
  loaded_part_ = part;
  return {};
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
  auto out = run_cat_file("--batch-check", std::move(input));
  if (!out) return std::unexpected(out.error());
  BatchReader reader{*out};
  std::size_t part = 0;
  std::size_t part_bytes = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto header = reader.next_header(requests[i]);
    if (!header) return std::unexpected(unexpected_output());
    if (!*header || (*header)->type != "blob") continue;
    const std::size_t size = (*header)->size;
    if (part_bytes != 0 && part_bytes + size > kPartBytes) {
      ++part;
      part_bytes = 0;
    }
    part_bytes += size;
    contents.by_path_.emplace(paths[i], contents.blobs_.size());
    contents.blobs_.push_back({std::string((*header)->oid), size, part, 0});
  }
  return contents;
}

}  // namespace keld::scanner
