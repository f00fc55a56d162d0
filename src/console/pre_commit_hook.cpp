/*
 * Manages the files beside git's pre-commit hook. Backing up copies the existing hook aside and
 * writes a fixed mark file saying the copy was made here. Restoring renames that copy back only
 * when both the backup and the mark are present. Presence and sameness are judged through
 * platform::entry_kind, so a link that leads nowhere counts as present. warn_if_hooks_path_set
 * asks git for core.hooksPath and prints a warning when it holds a non-empty value.
 */
#include "console/pre_commit_hook.hpp"

#include <filesystem>
#include <string_view>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "product/pre_commit_hook.hpp"
#include "text/utf8.hpp"

namespace console {
namespace {

namespace fs = std::filesystem;

// The product's paths, converted to fs::path once at static initialisation and shared by the steps
// below.
const fs::path kHookPath = product::kPreCommitHookPath;
const fs::path kBackupPath = product::kPreCommitBackupPath;
const fs::path kMarkPath = product::kPreCommitBackupMarkPath;

// A hook is a short script; anything far larger is not read whole to be looked at.
constexpr std::size_t kMaxHookBytes = 16 * 1024 * 1024;

constexpr std::string_view kMarkText =
    "pre-commit.backup is the hook that was here before the Keldris hook was installed;\n"
    "uninstalling the Keldris hook puts it back.\n";

bool entry_there(const fs::path& path) {
  return platform::entry_kind(path) != platform::EntryKind::None;
}

// Both links holding the same text, or both regular files holding the same bytes.
bool same_entry(const fs::path& a, const fs::path& b) {
  // Entries of different kinds never match, and neither do folders or absent entries. A failed
  // read of either side also gives false.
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

}  // namespace

bool pre_commit_hook_exists() {
  return entry_there(kHookPath);
}

std::optional<std::string> read_pre_commit_hook() {
  auto content = platform::read_regular_file(kHookPath, kMaxHookBytes);
  // A missing, unreadable or non-UTF-8 hook all give nullopt, so the caller cannot tell these
  // apart.
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  return std::move(*content);
}

std::expected<void, HookBackupError> back_up_pre_commit_hook() {
  // A backup already there is accepted only when it equals the current hook, so a repeated install
  // copies over the same thing. Any other backup is left untouched and reported.
  if (entry_there(kBackupPath) && !same_entry(kHookPath, kBackupPath)) {
    return std::unexpected(HookBackupError{.other_backup_exists = true});
  }
  if (auto ec = platform::copy_entry(kHookPath, kBackupPath))
    return std::unexpected(HookBackupError{.error = ec});
  // The mark is written only after the copy succeeds. Restore treats a backup with no mark as
  // NotOurs and leaves it.
  if (auto ec = platform::replace_file(kMarkPath, kMarkText, 0644, /*force_mode=*/true,
                                       platform::AtPath::Replace)) {
    return std::unexpected(HookBackupError{.error = ec});
  }
  return {};
}

void forget_pre_commit_backup() {
  // Removal errors, including a mark that does not exist, are ignored.
  std::error_code ignored;
  fs::remove(kMarkPath, ignored);
}

std::expected<BackupRestore, std::error_code> restore_pre_commit_backup() {
  // Whether the mark is there is read before anything changes. A mark with no backup beside it is
  // removed and reported as None.
  const bool marked = entry_there(kMarkPath);
  if (!entry_there(kBackupPath)) {
    forget_pre_commit_backup();
    return BackupRestore::None;
  }
  // A backup without a mark is never moved.
  if (!marked) return BackupRestore::NotOurs;
  std::error_code ec;
  // A link is moved as the link itself.
  fs::rename(kBackupPath, kHookPath, ec);
  // On a failed rename the mark is kept, so the backup still counts as one made by an install.
  if (ec) return std::unexpected(ec);
  forget_pre_commit_backup();
  return BackupRestore::Restored;
}

void warn_if_hooks_path_set() {
  // A failure to run git, or a non-zero status (for example, the key is unset), means no warning.
  auto config = platform::capture("git", {"config", "--get", "core.hooksPath"});
  if (!config || config->status != 0) return;
  std::string hooks_path = config->out;
  // Trailing line ends are trimmed; e.g. "hooks\r\n" becomes "hooks". A value that is empty after
  // trimming prints nothing.
  while (!hooks_path.empty() && (hooks_path.back() == '\n' || hooks_path.back() == '\r'))
    hooks_path.pop_back();
  if (hooks_path.empty()) return;
  // The value comes from the user's git config, so it goes through terminal_safe before it is
  // printed.
  outln(warning_line("git runs hooks from core.hooksPath (" + terminal_safe(hooks_path) +
                     "), so it will not run .git/hooks/pre-commit"));
  outln(
      "  Run: git config --unset core.hooksPath, or call 'keld scan --staged' from that folder's "
      "pre-commit hook");
}

}  // namespace console
