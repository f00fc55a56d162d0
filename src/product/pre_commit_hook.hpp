#pragma once
// The pre-commit hook both programs install: where it lives, where a user's own hook is kept
// while ours stands in its place, and how a hook is known to be ours.

#include <string_view>

namespace product {

inline constexpr std::string_view kPreCommitHookPath = ".git/hooks/pre-commit";
inline constexpr std::string_view kPreCommitBackupPath = ".git/hooks/pre-commit.backup";
// Present while pre-commit.backup is the copy that an install made of the user's hook: only then
// does uninstall put it back. A backup of anyone else's making stays where it is.
inline constexpr std::string_view kPreCommitBackupMarkPath = ".git/hooks/pre-commit.backup.keldris";

// Ours when the second line is the header line of the hook either program writes: a user's own
// hook that merely mentions the product or runs a scan among other things is not.
inline bool is_our_pre_commit_hook(std::string_view hook) {
  const auto first_end = hook.find('\n');
  if (first_end == std::string_view::npos) return false;
  std::string_view second = hook.substr(first_end + 1);
  second = second.substr(0, second.find('\n'));
  if (second.ends_with('\r')) second.remove_suffix(1);
  return second == "# Keldris Pre-Commit Hook" || second == "# Keldris pre-commit hook";
}

}  // namespace product
