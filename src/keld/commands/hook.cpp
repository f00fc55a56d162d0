// keld hook: installs, removes and reports the git pre-commit hook that runs `keld scan --staged`.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/overloaded.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "product/pre_commit_hook.hpp"
#include "text/utf8.hpp"

namespace keld::commands {
namespace {

namespace fs = std::filesystem;

const fs::path kGitDir = ".git";
const fs::path kHooksDir = ".git/hooks";
const fs::path kHookPath = product::kPreCommitHookPath;
const fs::path kBackupPath = product::kPreCommitBackupPath;

// git runs a hook only when it can execute it.
constexpr unsigned kHookMode = 0755;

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
  auto content = platform::read_file(kHookPath);
  if (!content || !text::is_valid_utf8(*content)) return {};
  return std::move(*content);
}

bool is_ours(std::string_view hook) { return product::is_our_pre_commit_hook(hook); }
bool is_strict(const std::string& hook) { return hook.find("--fail-on-found") != std::string::npos; }

bool is_executable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

void print_mode_line(bool strict) {
  if (strict)
    console::outln("  Mode: " + console::paint(console::kYellow, "Strict") + " (commits blocked if secrets found)");
  else
    console::outln("  Mode: " + console::paint(console::kCyan, "Warning") + " (warns but allows commit)");
}

void warn_if_not_executable() {
  if (is_executable(kHookPath)) return;
  console::outln(console::warning_line("Pre-commit hook is not executable, so git will not run it"));
  console::outln("  Run: chmod +x .git/hooks/pre-commit");
}

// With core.hooksPath set (as hook managers do), git runs hooks from that folder and never looks
// at .git/hooks: the hook is in place but would silently never run.
void warn_if_hooks_path_set() {
  auto config = platform::capture("git", {"config", "--get", "core.hooksPath"});
  if (!config || config->status != 0) return;
  std::string hooks_path = config->out;
  while (!hooks_path.empty() && (hooks_path.back() == '\n' || hooks_path.back() == '\r')) hooks_path.pop_back();
  if (hooks_path.empty()) return;
  console::outln(console::warning_line("git runs hooks from core.hooksPath (" + hooks_path +
                                       "), so it will not run .git/hooks/pre-commit"));
  console::outln("  Run: git config --unset core.hooksPath, or call 'keld scan --staged' from that folder's pre-commit hook");
}

// Copies the hook, bytes and permission bits, to the backup file. The backup is replaced as a
// whole, never written through a link that stands in its place.
std::error_code back_up_hook() {
  auto original = platform::read_file(kHookPath);
  if (!original) return original.error();
  std::error_code ec;
  const fs::perms perms = fs::status(kHookPath, ec).permissions() & fs::perms::mask;
  if (ec) return ec;
  return platform::replace_file(kBackupPath, *original, static_cast<unsigned>(perms), true);
}

// A backup that exists and holds something other than the hook about to be backed up (or that
// cannot be read to tell).
bool backup_would_be_lost() {
  if (!platform::path_exists(kBackupPath)) return false;
  auto backup = platform::read_file(kBackupPath);
  auto hook = platform::read_file(kHookPath);
  return !backup || !hook || *backup != *hook;
}

Outcome install(bool strict) {
  if (!platform::path_exists(kGitDir)) {
    return std::unexpected(console::failed(
        console::failure_line("Not a git repository. Run this command from a git repository root.") + "\n"));
  }
  std::error_code ec;
  fs::create_directories(kHooksDir, ec);
  if (ec) return std::unexpected(console::fatal_stop("Failed to create hooks directory", platform::os_error_text(ec)));

  if (platform::path_exists(kHookPath)) {
    if (is_ours(read_hook_text())) {
      console::outln(console::warning_line("Keldris hook already installed"));
      warn_if_not_executable();
      warn_if_hooks_path_set();
      return {};
    }
    // The foreign hook is the user's own work: without a copy of it, it is not replaced, and an
    // earlier copy of something else is not overwritten by it.
    if (backup_would_be_lost()) {
      return std::unexpected(console::failed(console::failure_line(kBackupPath.string() +
                                                                   " already exists and differs from the current "
                                                                   "pre-commit hook; nothing was changed.") +
                                             "\n  Move it away, then run this command again.\n"));
    }
    if (auto backup_error = back_up_hook()) {
      return std::unexpected(console::failed(console::failure_line("Failed to back up the existing pre-commit hook to " +
                                                                   kBackupPath.string() + ": " +
                                                                   platform::os_error_text(backup_error)) +
                                             "\n  The existing hook was left as it is.\n"));
    }
    console::outln(console::warning_line("Existing pre-commit hook backed up to pre-commit.backup"));
  }

  // Written beside its place and renamed there: a failed write leaves no half-written hook, and a
  // hook that was a link is replaced instead of the file it points to being overwritten.
  if (auto write_error = platform::replace_file(kHookPath, pre_commit_hook_script(strict), kHookMode, true))
    return std::unexpected(console::fatal_stop("Failed to write hook", platform::os_error_text(write_error)));

  console::outln(console::success_line("Pre-commit hook installed successfully!"));
  print_mode_line(strict);
  console::outln();
  console::outln("  The hook will scan staged files before each commit.");
  console::outln("  To bypass: git commit --no-verify");
  warn_if_hooks_path_set();
  return {};
}

Outcome uninstall() {
  if (!platform::path_exists(kHookPath)) {
    console::outln(console::warning_line("No pre-commit hook found"));
    return {};
  }
  if (!is_ours(read_hook_text())) {
    console::outln(console::warning_line("Pre-commit hook exists but is not from Keldris"));
    return {};
  }
  std::error_code ec;
  fs::remove(kHookPath, ec);
  if (ec) return std::unexpected(console::fatal_stop("Failed to remove hook", platform::os_error_text(ec)));
  if (!platform::path_exists(kBackupPath)) {
    console::outln(console::success_line("Pre-commit hook uninstalled"));
    return {};
  }
  fs::rename(kBackupPath, kHookPath, ec);
  if (ec) {
    return std::unexpected(
        console::failed(console::failure_line("Keldris hook removed, but the previous hook could not be restored from " +
                                              kBackupPath.string() + ": " + platform::os_error_text(ec)) +
                        "\n"));
  }
  console::outln(console::success_line("Hook uninstalled, previous hook restored"));
  return {};
}

Outcome show_status() {
  if (!platform::path_exists(kHookPath)) {
    console::outln(console::warning_line("No pre-commit hook installed"));
    console::outln("  Run: keld hook install");
    return {};
  }
  const std::string hook = read_hook_text();
  if (!is_ours(hook)) {
    console::outln(console::warning_line("Pre-commit hook exists but is not from Keldris"));
    return {};
  }
  console::outln(console::success_line("Keldris pre-commit hook is installed"));
  print_mode_line(is_strict(hook));
  warn_if_not_executable();
  warn_if_hooks_path_set();
  return {};
}

}  // namespace

Outcome hook(const args::HookCommands& a) {
  return std::visit(cli::Overloaded{[](const args::HookInstall& x) { return install(x.strict); },
                                    [](const args::HookUninstall&) { return uninstall(); },
                                    [](const args::HookStatus&) { return show_status(); }},
                    a);
}

}  // namespace keld::commands
