// keldplus hook: installs, removes and reports the git pre-commit hook that runs
// `keld scan --staged`. A user's own hook is kept beside ours and put back on removal.

#include <filesystem>
#include <string>
#include <system_error>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "product/pre_commit_hook.hpp"
#include "text/utf8.hpp"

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

// The hook's text, or nothing when it cannot be read as UTF-8 text.
std::optional<std::string> read_hook() {
  auto content = platform::read_file(kHookPath);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  return std::move(*content);
}

void install_failed(std::string_view why) {
  console::errln(console::failure_line("Failed to install hook: " + std::string(why)));
}

// Keeps a user's own hook as the backup before ours replaces it. False (and the failure printed)
// when it cannot be kept: then nothing is replaced.
bool keep_foreign_hook() {
  if (!platform::path_exists(kHookPath)) return true;
  auto hook = platform::read_file(kHookPath);
  if (hook && text::is_valid_utf8(*hook) && product::is_our_pre_commit_hook(*hook)) return true;
  if (!hook) {
    install_failed(platform::os_error_text(hook.error()));
    return false;
  }
  // An earlier backup of something else is the user's only copy of it.
  if (platform::path_exists(kBackupPath)) {
    auto backup = platform::read_file(kBackupPath);
    if (!backup || *backup != *hook) {
      install_failed(kBackupPath.string() + " already exists and differs from the current hook; nothing was changed");
      return false;
    }
  }
  std::error_code ec;
  const fs::perms perms = fs::status(kHookPath, ec).permissions() & fs::perms::mask;
  if (!ec) ec = platform::replace_file(kBackupPath, *hook, static_cast<unsigned>(perms), /*force_mode=*/true);
  if (ec) {
    install_failed("the existing hook could not be backed up: " + platform::os_error_text(ec));
    return false;
  }
  console::outln(console::warning_line("Existing pre-commit hook backed up to pre-commit.backup"));
  return true;
}

void install(bool strict) {
  console::outln(console::info_line("Installing pre-commit hook..."));
  if (!keep_foreign_hook()) return;
  // Written beside its place and renamed there: no half-written hook, and a link is replaced
  // rather than followed.
  if (auto ec = platform::replace_file(kHookPath, hook_script(strict), kHookMode, /*force_mode=*/true)) {
    install_failed(platform::os_error_text(ec));
    return;
  }
  console::outln(console::success_line("Pre-commit hook installed at .git/hooks/pre-commit"));
  if (strict) console::outln("  Strict mode: commits will be blocked if secrets are found");
}

void uninstall() {
  if (!platform::path_exists(kHookPath)) {
    console::outln(console::warning_line("No pre-commit hook found"));
    return;
  }
  const auto hook = read_hook();
  if (!hook) return;
  if (!product::is_our_pre_commit_hook(*hook)) {
    console::outln(console::warning_line("Hook exists but was not installed by Keldris"));
    console::outln("  Manual removal required to preserve existing hook");
    return;
  }
  std::error_code ec;
  fs::remove(kHookPath, ec);
  if (ec) {
    console::errln(console::failure_line("Failed to remove hook: " + platform::os_error_text(ec)));
    return;
  }
  console::outln(console::success_line("Keldris pre-commit hook removed"));
  if (!platform::path_exists(kBackupPath)) return;
  fs::rename(kBackupPath, kHookPath, ec);
  if (ec) {
    console::errln(console::failure_line("Failed to restore the previous hook from " + kBackupPath.string() + ": " +
                                         platform::os_error_text(ec)));
    return;
  }
  console::outln(console::success_line("Previous pre-commit hook restored from pre-commit.backup"));
}

void show_status() {
  console::outln(console::paint(console::kCyan, "Pre-commit Hook Status"));
  console::outln(std::string(22, '='));
  console::outln();
  if (!platform::path_exists(kHookPath)) {
    console::outln("Status: " + console::warning_line("Not installed"));
    console::outln();
    console::outln("To install:");
    console::outln("  keld hook install");
    return;
  }
  const auto hook = read_hook();
  if (!hook) return;
  if (!product::is_our_pre_commit_hook(*hook)) {
    console::outln("Status: " + console::info_line("Installed (not by Keldris)"));
    return;
  }
  console::outln("Status: " + console::success_line("Installed by Keldris"));
  const bool strict = hook->find(kStrictModeMarker) != std::string::npos;
  console::outln("Strict mode: " + (strict ? console::paint(console::kGreen, "enabled")
                                           : console::paint(console::kRed, "disabled")));
}

}  // namespace

Outcome hook(const args::HookAction& a) {
  if (std::holds_alternative<args::hook::Install>(a)) {
    install(std::get<args::hook::Install>(a).strict);
  } else if (std::holds_alternative<args::hook::Uninstall>(a)) {
    uninstall();
  } else {
    show_status();
  }
  return {};
}

}  // namespace keldplus::commands
