// keldplus hook: installs, removes and reports the git pre-commit hook that runs
// `keld scan --staged`. A user's own hook is kept beside ours and put back on removal.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "git_hook/pre_commit_hook.hpp"
#include "keldplus/commands/commands.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "product/pre_commit_hook.hpp"

namespace keldplus::commands {
namespace {

namespace fs = std::filesystem;

const fs::path kHookPath = product::kPreCommitHookPath;
const fs::path kBackupPath = product::kPreCommitBackupPath;
constexpr std::string_view kStrictModeMarker = "Strict mode: true";
// git runs a hook only when it can execute it.
constexpr unsigned kHookMode = 0755;

std::string hook_script(bool strict) {
  return std::string("#!/bin/sh\n# Keldris pre-commit hook\n# Strict mode: ") + (strict ? "true" : "false") +
         "\n\necho \"Scanning for secrets...\"\nkeld scan --staged" + (strict ? " --fail-on-found" : "") + "\n";
}

// Why the hook at the path cannot be looked at, when it cannot: a folder, a link that leads
// nowhere, no access. A file that is not UTF-8 text was read, and is someone else's hook.
std::optional<std::string> unreadable(const std::expected<std::string, std::error_code>& hook) {
  if (hook || hook.error() == std::errc::illegal_byte_sequence) return std::nullopt;
  return platform::os_error_text(hook.error());
}

bool ours(const std::expected<std::string, std::error_code>& hook) {
  return hook && product::is_our_pre_commit_hook(*hook);
}

std::string cannot_be_read(std::string_view why) {
  return "Hook exists but cannot be read: " + terminal_safe(why);
}

Outcome install_failed(std::string_view why) {
  return reported_failure("Failed to install hook: " + terminal_safe(std::string(why)));
}

// Keeps a user's own hook as the backup before ours replaces it. A hook that cannot be kept is
// the failure, and then nothing is replaced.
Outcome keep_foreign_hook() {
  if (!git_hook::pre_commit_hook_exists()) {
    git_hook::forget_pre_commit_backup();
    return {};
  }
  if (ours(git_hook::read_pre_commit_hook())) return {};
  if (auto kept = git_hook::back_up_pre_commit_hook(); !kept) {
    // An earlier backup of something else is the user's only copy of it.
    return install_failed(
        kept.error().other_backup_exists
            ? kBackupPath.string() +
                  " already exists and differs from the current hook; nothing was changed"
            : "the existing hook could not be backed up: " +
                  platform::os_error_text(kept.error().error));
  }
  console::outln(console::warning_line("Existing pre-commit hook backed up to pre-commit.backup"));
  return {};
}

Outcome install(bool strict) {
  console::outln(console::info_line("Installing pre-commit hook..."));
  if (auto kept = keep_foreign_hook(); !kept) return kept;
  // Written beside its place and renamed there: no half-written hook, and a link (kept as the
  // backup) is replaced rather than followed.
  if (auto ec = platform::replace_file(kHookPath, hook_script(strict), kHookMode,
                                       /*force_mode=*/true, platform::AtPath::Replace)) {
    return install_failed(platform::os_error_text(ec));
  }
  console::outln(console::success_line("Pre-commit hook installed at .git/hooks/pre-commit"));
  if (strict) console::outln("  Strict mode: commits will be blocked if secrets are found");
  git_hook::warn_if_hooks_path_set();
  return {};
}

Outcome uninstall() {
  if (!git_hook::pre_commit_hook_exists()) {
    console::outln(console::warning_line("No pre-commit hook found"));
    return {};
  }
  const auto hook = git_hook::read_pre_commit_hook();
  // It may be ours, and it stays where it is: a failure, as for a hook that cannot be removed.
  if (const auto why = unreadable(hook))
    return reported_failure(cannot_be_read(*why) + "; it was left as it is");
  if (!ours(hook)) {
    console::outln(console::warning_line("Hook exists but was not installed by Keldris"));
    console::outln("  Manual removal required to preserve existing hook");
    return {};
  }
  std::error_code ec;
  fs::remove(kHookPath, ec);
  if (ec) {
    return reported_failure("Failed to remove hook: " + platform::os_error_text(ec));
  }
  console::outln(console::success_line("Keldris pre-commit hook removed"));
  const auto restored = git_hook::restore_pre_commit_backup();
  if (!restored) {
    return reported_failure("Failed to restore the previous hook from " + kBackupPath.string() +
                            ": " + platform::os_error_text(restored.error()));
  }
  if (*restored == git_hook::BackupRestore::Restored) {
    console::outln(
        console::success_line("Previous pre-commit hook restored from pre-commit.backup"));
  } else if (*restored != git_hook::BackupRestore::None) {
    console::outln(git_hook::backup_left_line(*restored));
  }
  return {};
}

void show_status() {
  console::outln(console::paint(console::kCyan, "Pre-commit Hook Status"));
  console::outln(std::string(22, '='));
  console::outln();
  if (!git_hook::pre_commit_hook_exists()) {
    console::outln("Status: " + console::warning_line("Not installed"));
    console::outln();
    console::outln("To install:");
    console::outln("  keld hook install");
    return;
  }
  const auto hook = git_hook::read_pre_commit_hook();
  if (const auto why = unreadable(hook)) {
    console::outln("Status: " + console::warning_line(cannot_be_read(*why)));
    return;
  }
  if (!ours(hook)) {
    console::outln("Status: " + console::info_line("Installed (not by Keldris)"));
    return;
  }
  console::outln("Status: " + console::success_line("Installed by Keldris"));
  const bool strict = hook->find(kStrictModeMarker) != std::string::npos;
  console::outln("Strict mode: " + (strict ? console::paint(console::kGreen, "enabled")
                                           : console::paint(console::kRed, "disabled")));
  git_hook::warn_if_hooks_path_set();
}

}  // namespace

Outcome hook(const args::HookAction& a) {
  if (const auto* install_action = std::get_if<args::hook::Install>(&a))
    return install(install_action->strict);
  if (std::holds_alternative<args::hook::Uninstall>(a)) return uninstall();
  show_status();
  return {};
}

}  // namespace keldplus::commands
