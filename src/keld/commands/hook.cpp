// keld hook: installs, removes and reports the git pre-commit hook that runs `keld scan --staged`.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/overloaded.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "git_hook/pre_commit_hook.hpp"
#include "keld/commands/commands.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "product/pre_commit_hook.hpp"

namespace keld::commands {
namespace {

namespace fs = std::filesystem;

// Relative paths: the command acts on the current directory, which must be the repository root.
const fs::path kGitDir = ".git";
const fs::path kHooksDir = ".git/hooks";
// The hook and backup paths come from product, so messages and checks name the same files as the
// git_hook helpers.
const fs::path kHookPath = product::kPreCommitHookPath;
const fs::path kBackupPath = product::kPreCommitBackupPath;

// git runs a hook only when it can execute it.
constexpr unsigned kHookMode = 0755;

// Strictness is later read back by searching the hook for --fail-on-found, so that text must
// appear only in the strict script.
std::string pre_commit_hook_script(bool strict) {
  std::string script =
      "#!/bin/sh\n"
      "# Keldris Pre-Commit Hook\n"
      "# Scans staged files for hardcoded secrets\n"
      "\n"
      "echo \"🔐 Keldris: Scanning for hardcoded secrets...\"\n"
      "\n"
      "# Run secret scan on staged files\n"
      "keld scan --staged";
  // Strict gives "keld scan --staged --fail-on-found"; in both modes any non-zero exit of the scan
  // makes the hook exit 1.
  if (strict) script += " --fail-on-found";
  script +=
      "\n"
      "\n"
      "EXIT_CODE=$?\n"
      "\n"
      "if [ $EXIT_CODE -ne 0 ]; then\n"
      "    echo \"\"\n"
      "    echo \"⚠️  Potential secrets detected in staged files!\"\n"
      "    echo \"\"\n"
      "    echo \"Options:\"\n"
      "    echo \"  1. Remove the secrets and use 'keld run' to inject at runtime\"\n"
      "    echo \"  2. Add false positives to .secretsignore\"\n"
      "    echo \"  3. Skip this check with: git commit --no-verify\"\n"
      "    echo \"\"\n"
      "    exit 1\n"
      "fi\n"
      "\n"
      "exit 0\n";
  return script;
}

// A hook that cannot be read as UTF-8 text counts as empty, and so as foreign.
std::string read_hook_text() {
  // A hook that cannot be read also becomes empty text here.
  return git_hook::read_pre_commit_hook().value_or(std::string());
}

bool is_ours(std::string_view hook) { return product::is_our_pre_commit_hook(hook); }
// A plain substring search: a warning-mode hook edited to mention the flag would read as strict.
bool is_strict(const std::string& hook) { return hook.find("--fail-on-found") != std::string::npos; }

bool is_executable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Only the owner's execute bit is tested; fs::status follows links, and any error counts as not
  // executable.
  return !ec && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

void print_mode_line(bool strict) {
  if (strict)
    console::outln("  Mode: " + console::paint(console::kYellow, "Strict") + " (commits blocked if secrets found)");
  else
    console::outln("  Mode: " + console::paint(console::kCyan, "Warning") + " (warns but allows commit)");
}

void warn_if_not_executable() {
  // Only warns; the mode is not changed here.
  if (is_executable(kHookPath)) return;
  console::outln(console::warning_line("Pre-commit hook is not executable, so git will not run it"));
  console::outln("  Run: chmod +x .git/hooks/pre-commit");
}

Outcome install(bool strict) {
  // Only the existence of .git in the current directory is checked.
  if (!platform::path_exists(kGitDir)) {
    return std::unexpected(console::failed(
        console::failure_line("Not a git repository. Run this command from a git repository root.") + "\n"));
  }
  std::error_code ec;
  // create_directories reports no error when the directory already exists.
  fs::create_directories(kHooksDir, ec);
  if (ec) return std::unexpected(console::fatal_stop("Failed to create hooks directory", platform::os_error_text(ec)));

  if (!git_hook::pre_commit_hook_exists()) {
    git_hook::forget_pre_commit_backup();
  } else {
    // An installed Keldris hook is left as it is: installing with --strict over a warning-mode
    // hook keeps the warning mode.
    if (is_ours(read_hook_text())) {
      console::outln(console::warning_line("Keldris hook already installed"));
      warn_if_not_executable();
      git_hook::warn_if_hooks_path_set();
      return {};
    }
    // The foreign hook is the user's own work: without a copy of it, it is not replaced, and an
    // earlier copy of something else is not overwritten by it.
    if (auto kept = git_hook::back_up_pre_commit_hook(); !kept) {
      // Two refusals: a different backup already in the way, or the copy itself failing; in both
      // the hook is untouched.
      if (kept.error().other_backup_exists) {
        return std::unexpected(
            console::failed(console::failure_line(kBackupPath.string() +
                                                  " already exists and differs from the current "
                                                  "pre-commit hook; nothing was changed.") +
                            "\n  Move it away, then run this command again.\n"));
      }
      return std::unexpected(console::failed(
          console::failure_line("Failed to back up the existing pre-commit hook to " +
                                kBackupPath.string() + ": " +
                                platform::os_error_text(kept.error().error)) +
          "\n  The existing hook was left as it is.\n"));
    }
    // The message names the backup file directly rather than through kBackupPath.
    console::outln(console::warning_line("Existing pre-commit hook backed up to pre-commit.backup"));
  }

  // Written beside its place and renamed there: a failed write leaves no half-written hook, and a
  // hook that was a link (kept as the backup) is replaced, not the file it points to.
  if (auto write_error = platform::replace_file(kHookPath, pre_commit_hook_script(strict),
                                                kHookMode, true, platform::AtPath::Replace))
    return std::unexpected(console::fatal_stop("Failed to write hook", platform::os_error_text(write_error)));

  console::outln(console::success_line("Pre-commit hook installed successfully!"));
  print_mode_line(strict);
  console::outln();
  console::outln("  The hook will scan staged files before each commit.");
  console::outln("  To bypass: git commit --no-verify");
  // Warns after installing, since a set hooks path can stop git from running the hook just
  // written.
  git_hook::warn_if_hooks_path_set();
  return {};
}

Outcome uninstall() {
  if (!git_hook::pre_commit_hook_exists()) {
    console::outln(console::warning_line("No pre-commit hook found"));
    return {};
  }
  // A foreign hook is left in place and the command still succeeds.
  if (!is_ours(read_hook_text())) {
    console::outln(console::warning_line("Pre-commit hook exists but is not from Keldris"));
    return {};
  }
  std::error_code ec;
  // Removed before the restore, so a failed removal leaves the backup where it is.
  fs::remove(kHookPath, ec);
  if (ec) return std::unexpected(console::fatal_stop("Failed to remove hook", platform::os_error_text(ec)));
  const auto restored = git_hook::restore_pre_commit_backup();
  // By now the Keldris hook is gone, so this failure reports the half-done state.
  if (!restored) {
    return std::unexpected(console::failed(
        console::failure_line(
            "Keldris hook removed, but the previous hook could not be restored from " +
            kBackupPath.string() + ": " + platform::os_error_text(restored.error())) +
        "\n"));
  }
  // Each value of the restore result prints its own line.
  switch (*restored) {
    case git_hook::BackupRestore::Restored:
      console::outln(console::success_line("Hook uninstalled, previous hook restored"));
      break;
    case git_hook::BackupRestore::None:
      console::outln(console::success_line("Pre-commit hook uninstalled"));
      break;
    case git_hook::BackupRestore::NotOurs:
    case git_hook::BackupRestore::Changed:
      console::outln(console::success_line("Pre-commit hook uninstalled"));
      // NotOurs and Changed leave the backup in place, and backup_left_line says why.
      console::outln(git_hook::backup_left_line(*restored));
      break;
  }
  return {};
}

Outcome show_status() {
  if (!git_hook::pre_commit_hook_exists()) {
    console::outln(console::warning_line("No pre-commit hook installed"));
    console::outln("  Run: keld hook install");
    return {};
  }
  // Read once, so the ownership and mode checks see the same text.
  const std::string hook = read_hook_text();
  if (!is_ours(hook)) {
    console::outln(console::warning_line("Pre-commit hook exists but is not from Keldris"));
    return {};
  }
  console::outln(console::success_line("Keldris pre-commit hook is installed"));
  print_mode_line(is_strict(hook));
  warn_if_not_executable();
  git_hook::warn_if_hooks_path_set();
  return {};
}

}  // namespace

Outcome hook(const args::HookCommands& a) {
  // Each subcommand goes to its own function; only install takes an argument, the strict flag.
  return std::visit(cli::Overloaded{[](const args::HookInstall& x) { return install(x.strict); },
                                    [](const args::HookUninstall&) { return uninstall(); },
                                    [](const args::HookStatus&) { return show_status(); }},
                    a);
}

}  // namespace keld::commands
