#include "git_hook/pre_commit_hook.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "product/pre_commit_hook.hpp"
#include "signing/digest.hpp"
#include "text/terminal_safe.hpp"
#include "text/utf8.hpp"

namespace git_hook {
namespace {

namespace fs = std::filesystem;

const fs::path kHookPath = product::kPreCommitHookPath;
const fs::path kBackupPath = product::kPreCommitBackupPath;
const fs::path kMarkPath = product::kPreCommitBackupMarkPath;

// A hook is a short script; anything far larger is not read whole to be looked at.
constexpr std::size_t kMaxHookBytes = 16 * 1024 * 1024;

constexpr std::string_view kMarkText =
    "pre-commit.backup is the hook that was here before the Keldris hook was installed;\n"
    "uninstalling the Keldris hook puts it back.\n";
// The mark's line that records what was backed up: "backed up: file sha256:<hex>" (or "link").
constexpr std::string_view kRecordLabel = "backed up: ";
// A mark is two short lines and the record.
constexpr std::size_t kMaxMarkBytes = 64 * 1024;

bool entry_there(const fs::path& path) {
  return platform::entry_kind(path) != platform::EntryKind::None;
}

// Both links holding the same text, or both regular files holding the same bytes.
bool same_entry(const fs::path& a, const fs::path& b) {
  const auto kind = platform::entry_kind(a);
  if (kind != platform::entry_kind(b)) return false;
  if (kind == platform::EntryKind::Link) {
    auto first = platform::read_link(a);
    auto second = platform::read_link(b);
    return first && second && *first == *second;
  }
  if (kind == platform::EntryKind::File) {
    auto first = platform::read_regular_file(a, kMaxHookBytes);
    auto second = platform::read_regular_file(b, kMaxHookBytes);
    return first && second && *first == *second;
  }
  return false;
}

// What an entry holds, as the mark records it: the kind and the SHA-256 of a file's bytes or of
// a link's text (so a file that holds a link's text is not that link).
std::expected<std::string, std::error_code> backup_record(const fs::path& path) {
  switch (platform::entry_kind(path)) {
    case platform::EntryKind::Link: {
      auto target = platform::read_link(path);
      if (!target) return std::unexpected(target.error());
      return "link sha256:" + signing::sha256_hex(*target);
    }
    case platform::EntryKind::File: {
      auto bytes = platform::read_regular_file(path, kMaxHookBytes);
      if (!bytes) return std::unexpected(bytes.error());
      return "file sha256:" + signing::sha256_hex(*bytes);
    }
    default: return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
}

// The record in the mark; nothing when the mark cannot be read or records nothing.
std::optional<std::string> marked_record() {
  auto mark = platform::read_regular_file(kMarkPath, kMaxMarkBytes);
  if (!mark) return std::nullopt;
  std::string_view rest = *mark;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with(kRecordLabel)) return std::string(line.substr(kRecordLabel.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Whether the backup holds what the install that marked it backed up.
bool backup_is_as_marked() {
  const auto marked = marked_record();
  if (!marked) return false;
  const auto now = backup_record(kBackupPath);
  return now && *now == *marked;
}

}  // namespace

bool pre_commit_hook_exists() {
  return entry_there(kHookPath);
}

std::expected<std::string, std::error_code> read_pre_commit_hook() {
  auto content = platform::read_regular_file(kHookPath, kMaxHookBytes);
  if (content && !text::is_valid_utf8(*content))
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return content;
}

std::expected<void, HookBackupError> back_up_pre_commit_hook() {
  if (entry_there(kBackupPath) && !same_entry(kHookPath, kBackupPath)) {
    return std::unexpected(HookBackupError{.other_backup_exists = true});
  }
  if (auto ec = platform::copy_entry(kHookPath, kBackupPath))
    return std::unexpected(HookBackupError{.error = ec});
  const auto record = backup_record(kBackupPath);
  if (!record) return std::unexpected(HookBackupError{.error = record.error()});
  const std::string mark = std::string(kMarkText) + std::string(kRecordLabel) + *record + "\n";
  if (auto ec = platform::replace_file(kMarkPath, mark, 0644, /*force_mode=*/true,
                                       platform::AtPath::Replace)) {
    return std::unexpected(HookBackupError{.error = ec});
  }
  return {};
}

void forget_pre_commit_backup() {
  std::error_code ignored;
  fs::remove(kMarkPath, ignored);
}

std::expected<BackupRestore, std::error_code> restore_pre_commit_backup() {
  const bool marked = entry_there(kMarkPath);
  if (!entry_there(kBackupPath)) {
    forget_pre_commit_backup();
    return BackupRestore::None;
  }
  if (!marked) return BackupRestore::NotOurs;
  if (!backup_is_as_marked()) return BackupRestore::Changed;
  std::error_code ec;
  // A link is moved as the link itself.
  fs::rename(kBackupPath, kHookPath, ec);
  if (ec) return std::unexpected(ec);
  forget_pre_commit_backup();
  return BackupRestore::Restored;
}

std::string backup_left_line(BackupRestore outcome) {
  const std::string why = outcome == BackupRestore::Changed
                              ? " is not the hook that hook install backed up"
                              : " was not made by hook install";
  return console::warning_line(kBackupPath.string() + why + ", so it was left where it is");
}

namespace {

// What git prints for `args`, its line end taken off (an empty line included); nothing when git
// fails.
std::optional<std::string> git_line(const std::vector<std::string>& args) {
  auto run = platform::capture("git", args);
  if (!run || run->status != 0) return std::nullopt;
  std::string line = run->out;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// How the warning names the setting's value: an empty one (git then looks in "./") as "".
std::string shown_hooks_path(const std::string& value) {
  return value.empty() ? "\"\"" : text::terminal_safe(value);
}

}  // namespace

void warn_if_hooks_path_set() {
  // Set (git's status 0) is what counts, whatever the value: an empty one turns the hook off too.
  const auto hooks_path = git_line({"config", "--get", "core.hooksPath"});
  if (!hooks_path) return;
  // The folder git runs hooks from, relative to here, as git itself resolves it.
  const auto git_folder = git_line({"rev-parse", "--git-path", "hooks"});
  if (!git_folder || git_folder->empty()) return;
  // The same folder by another name (".git/hooks/", an absolute path, a link to it) runs the hook.
  std::error_code ec;
  if (fs::equivalent(*git_folder, kHookPath.parent_path(), ec) && !ec) return;
  console::outln(console::warning_line("git runs hooks from core.hooksPath (" +
                                       shown_hooks_path(*hooks_path) +
                                       "), so it will not run .git/hooks/pre-commit"));
  console::outln(
      "  Run: git config --unset core.hooksPath, or call 'keld scan --staged' from that folder's "
      "pre-commit hook");
}

}  // namespace git_hook
