#pragma once
// What the hook commands of both programs do with the files beside the pre-commit hook: keep a
// user's own hook aside before ours takes its place, put back only a copy made that way, and say
// when git looks for hooks elsewhere. The texts around these steps are each program's own.

#include <expected>
#include <optional>
#include <string>
#include <system_error>

namespace git_hook {

// Whether anything stands at the hook's path, a link that leads nowhere included.
bool pre_commit_hook_exists();

// The hook's text when it is (or a link leads to) a regular file of UTF-8 text. Otherwise why
// not: the read's error (a folder, a link that leads nowhere, no access; a pipe is not waited
// on), or std::errc::illegal_byte_sequence for a file that is not UTF-8 text, which is no hook
// of ours.
std::expected<std::string, std::error_code> read_pre_commit_hook();

struct HookBackupError {
  // A backup that holds something other than the hook is already there: it may be the user's only
  // copy of something, so nothing was changed.
  bool other_backup_exists = false;
  std::error_code error;  // otherwise: why the copy could not be made
};

// Copies the hook to pre-commit.backup (a link as the link itself, a file with its permission
// bits) and marks that copy as made here, with a record of what it holds (the SHA-256 of the
// file's bytes or of the link's text), so that uninstall puts back that copy and no other. On
// failure the hook is as it was.
std::expected<void, HookBackupError> back_up_pre_commit_hook();

// For an install that found no hook to keep: a mark left by an earlier install no longer speaks
// for whatever pre-commit.backup holds now.
void forget_pre_commit_backup();

enum class BackupRestore {
  None,      // no backup there
  Restored,  // the backup an install made is the hook again
  NotOurs,   // a backup is there, but no install of ours made it: left where it is
  // An install's mark is there, but the backup does not hold what it records (it was replaced
  // since, or the mark records nothing, as marks of earlier versions did): left where it is.
  Changed,
};

// After our hook was removed: puts back the backup that an install made, when it still holds what
// that install backed up. A failed rename is the error, and the backup and its mark stay.
std::expected<BackupRestore, std::error_code> restore_pre_commit_backup();

// The warning line (without its line end) of a backup that uninstall left where it is: why, for
// NotOurs or Changed.
std::string backup_left_line(BackupRestore outcome);

// With core.hooksPath set (as hook managers do), git runs hooks from that folder and never looks
// at .git/hooks: the hook is in place but would silently never run. Says so on standard output
// when the folder git resolves (git rev-parse --git-path hooks) is another folder than the one the
// hook is in; a core.hooksPath that leads to .git/hooks itself is no reason to warn.
void warn_if_hooks_path_set();

}  // namespace git_hook
