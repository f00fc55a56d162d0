// keldplus hook in real git repositories: a user's own hook is backed up and put back, ours is
// known by its header line only, and git runs what was installed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/git_repo.hpp"

namespace {

using keld_test::GitRepo;
using keld_test::strip_colours;

test_support::RunResult keldplus(const GitRepo& repo, const std::vector<std::string>& args) {
  return test_support::run_program(KELDPLUS_BIN, args, {.env = repo.env, .cwd = repo.path().string()});
}

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kForeign = "#!/bin/sh\n# my own checks, not Keldris\necho mine\n";
const std::string kScript =
    "#!/bin/sh\n# Keldris pre-commit hook\n# Strict mode: false\n\necho \"Scanning for secrets...\"\nkeld scan --staged\n";

TEST(KeldplusHook, InstallOverAForeignHookKeepsItAndUninstallPutsItBack) {
  GitRepo repo;
  const auto hook = repo.path() / ".git/hooks/pre-commit";
  const auto backup = repo.path() / ".git/hooks/pre-commit.backup";
  repo.write(".git/hooks/pre-commit", kForeign);
  std::filesystem::permissions(hook, std::filesystem::perms(0750));

  auto r = keldplus(repo, {"hook", "install"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(strip_colours(r.out),
            "ℹ Installing pre-commit hook...\n"
            "⚠ Existing pre-commit hook backed up to pre-commit.backup\n"
            "✓ Pre-commit hook installed at .git/hooks/pre-commit\n");
  EXPECT_EQ(read(hook), kScript);
  EXPECT_EQ(mode_of(hook), 0755u);
  EXPECT_EQ(read(backup), kForeign);
  EXPECT_EQ(mode_of(backup), 0750u);

  // Installing again (strict now) rewrites ours and leaves the backup alone.
  r = keldplus(repo, {"hook", "install", "--strict"});
  EXPECT_EQ(strip_colours(r.out),
            "ℹ Installing pre-commit hook...\n"
            "✓ Pre-commit hook installed at .git/hooks/pre-commit\n"
            "  Strict mode: commits will be blocked if secrets are found\n");
  EXPECT_TRUE(read(hook).ends_with("keld scan --staged --fail-on-found\n"));
  EXPECT_EQ(read(backup), kForeign);

  r = keldplus(repo, {"hook", "uninstall"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(strip_colours(r.out),
            "✓ Keldris pre-commit hook removed\n✓ Previous pre-commit hook restored from pre-commit.backup\n");
  EXPECT_EQ(read(hook), kForeign);
  EXPECT_EQ(mode_of(hook), 0750u);
  EXPECT_FALSE(std::filesystem::exists(backup));
}

TEST(KeldplusHook, ADifferentEarlierBackupIsNeverOverwritten) {
  GitRepo repo;
  repo.write(".git/hooks/pre-commit", kForeign);
  repo.write(".git/hooks/pre-commit.backup", "#!/bin/sh\necho older\n");
  auto r = keldplus(repo, {"hook", "install"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(strip_colours(r.err),
            "✗ Failed to install hook: .git/hooks/pre-commit.backup already exists and differs from the current "
            "hook; nothing was changed\n");
  EXPECT_EQ(read(repo.path() / ".git/hooks/pre-commit"), kForeign);
  EXPECT_EQ(read(repo.path() / ".git/hooks/pre-commit.backup"), "#!/bin/sh\necho older\n");
}

TEST(KeldplusHook, OursOnlyByTheHeaderLine) {
  struct Case {
    std::string hook;
    bool ours;
  };
  const std::vector<Case> cases = {
      {kScript, true},
      {"#!/bin/sh\n# Keldris Pre-Commit Hook\nkeld scan --staged\n", true},  // keld's
      {"#!/bin/sh\n# KELDRIS pre-commit hook\n", false},
      {kForeign, false},
      {"#!/bin/sh\necho x\n# Keldris pre-commit hook\n", false},
  };
  for (const auto& c : cases) {
    GitRepo repo;
    repo.write(".git/hooks/pre-commit", c.hook);
    auto status = strip_colours(keldplus(repo, {"hook", "status"}).out);
    auto r = keldplus(repo, {"hook", "uninstall"});
    EXPECT_EQ(r.status, 0);
    if (c.ours) {
      EXPECT_EQ(status,
                "Pre-commit Hook Status\n======================\n\nStatus: ✓ Installed by Keldris\nStrict mode: disabled\n");
      EXPECT_EQ(strip_colours(r.out), "✓ Keldris pre-commit hook removed\n");
      EXPECT_FALSE(std::filesystem::exists(repo.path() / ".git/hooks/pre-commit"));
    } else {
      EXPECT_EQ(status, "Pre-commit Hook Status\n======================\n\nStatus: ℹ Installed (not by Keldris)\n");
      EXPECT_EQ(strip_colours(r.out),
                "⚠ Hook exists but was not installed by Keldris\n  Manual removal required to preserve existing hook\n");
      EXPECT_EQ(read(repo.path() / ".git/hooks/pre-commit"), c.hook);
    }
  }
}

TEST(KeldplusHook, StatusAndAbsentHooks) {
  GitRepo repo;
  auto r = keldplus(repo, {"hook", "status"});
  EXPECT_EQ(r.out,
            "\x1b[36mPre-commit Hook Status\x1b[0m\n======================\n\nStatus: \x1b[33m⚠\x1b[0m Not installed\n\n"
            "To install:\n  keld hook install\n");
  EXPECT_EQ(strip_colours(keldplus(repo, {"hook", "uninstall"}).out), "⚠ No pre-commit hook found\n");
  keldplus(repo, {"hook", "install", "--strict"});
  EXPECT_TRUE(keldplus(repo, {"hook", "status"}).out.ends_with("Strict mode: \x1b[32menabled\x1b[0m\n"));

  GitRepo plain_folder(/*init=*/false);
  r = keldplus(plain_folder, {"hook", "install"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(strip_colours(r.err).starts_with("✗ Failed to install hook: ")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(plain_folder.path() / ".git"));
}

TEST(KeldplusHook, GitRunsTheInstalledHook) {
  GitRepo repo;
  ASSERT_EQ(keldplus(repo, {"hook", "install", "--strict"}).status, 0);
  repo.write("notes.txt", "nothing secret here\n");
  repo.git_ok({"add", "notes.txt"});
  auto r = repo.git({"commit", "-q", "-m", "first"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE((r.out + r.err).find("Scanning for secrets..."), std::string::npos) << r.out << r.err;
}

// A pre-commit.backup that no install made (here one that would block every commit) stays where
// it is on uninstall, which says so; commits go on as before.
TEST(KeldplusHook, UninstallRestoresOnlyTheBackupAnInstallMade) {
  GitRepo repo;
  const std::string blocker = "#!/bin/sh\nexit 1\n";
  const auto backup = repo.path() / ".git/hooks/pre-commit.backup";
  repo.write(".git/hooks/pre-commit.backup", blocker);
  std::filesystem::permissions(backup, std::filesystem::perms(0755));
  ASSERT_EQ(keldplus(repo, {"hook", "install"}).status, 0);
  auto r = keldplus(repo, {"hook", "uninstall"});
  EXPECT_EQ(
      strip_colours(r.out),
      "✓ Keldris pre-commit hook removed\n"
      "⚠ .git/hooks/pre-commit.backup was not made by hook install, so it was left where it is\n");
  EXPECT_FALSE(std::filesystem::exists(repo.path() / ".git/hooks/pre-commit"));
  EXPECT_EQ(read(backup), blocker);
  repo.write("notes.txt", "hello\n");
  repo.git_ok({"add", "notes.txt"});
  repo.git_ok({"commit", "-q", "-m", "notes"});
}

// Uninstall puts back the backup its install made only while it holds what that install backed
// up: a backup replaced since, or one whose mark records nothing (as an earlier version's did),
// stays where it is, and uninstall says so.
TEST(KeldplusHook, UninstallRestoresTheBackupOnlyWhileItHoldsWhatInstallBackedUp) {
  const std::string other = "#!/bin/sh\nexit 1\n";
  const struct {
    std::string name;
    std::string backup_after;  // empty: as install left it
    std::string mark_after;    // empty: as install left it
  } cases[] = {
      {"untouched", "", ""},
      {"another script", other, ""},
      {"a mark of an earlier version", "",
       "pre-commit.backup is the hook that was here before the Keldris hook was installed;\n"
       "uninstalling the Keldris hook puts it back.\n"},
  };
  for (const auto& c : cases) {
    GitRepo repo;
    const auto hook = repo.path() / ".git/hooks/pre-commit";
    const auto backup = repo.path() / ".git/hooks/pre-commit.backup";
    repo.write(".git/hooks/pre-commit", kForeign);
    ASSERT_EQ(keldplus(repo, {"hook", "install"}).status, 0) << c.name;
    if (!c.backup_after.empty()) repo.write(".git/hooks/pre-commit.backup", c.backup_after);
    if (!c.mark_after.empty()) repo.write(".git/hooks/pre-commit.backup.keldris", c.mark_after);
    const auto r = keldplus(repo, {"hook", "uninstall"});
    EXPECT_EQ(r.status, 0) << c.name;
    if (c.name == "untouched") {
      EXPECT_EQ(strip_colours(r.out),
                "✓ Keldris pre-commit hook removed\n"
                "✓ Previous pre-commit hook restored from pre-commit.backup\n");
      EXPECT_EQ(read(hook), kForeign);
      continue;
    }
    EXPECT_EQ(strip_colours(r.out),
              "✓ Keldris pre-commit hook removed\n"
              "⚠ .git/hooks/pre-commit.backup is not the hook that hook install backed up, so it "
              "was left where it is\n")
        << c.name;
    EXPECT_FALSE(std::filesystem::exists(hook)) << c.name;
    EXPECT_EQ(read(backup), c.backup_after.empty() ? kForeign : c.backup_after) << c.name;
  }
}

// A core.hooksPath that git resolves to the folder the hook is in is no reason to warn; one that
// leads elsewhere is.
TEST(KeldplusHook, CoreHooksPathIsAWarningOnlyWhenGitLooksElsewhere) {
  GitRepo repo;
  std::filesystem::create_directories(repo.path() / ".git/hooks");
  std::filesystem::create_directory_symlink(".git/hooks", repo.path() / "hooks-link");
  const struct {
    std::string hooks_path;
    bool warns;
  } cases[] = {
      {".git/hooks", false},
      {(repo.path() / ".git/hooks/").string(), false},
      {"hooks-link", false},
      {".husky", true},
  };
  for (const auto& c : cases) {
    repo.git_ok({"config", "core.hooksPath", c.hooks_path});
    for (const std::string action : {"install", "status"}) {
      const auto r = keldplus(repo, {"hook", action});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.find("git runs hooks from core.hooksPath (" + c.hooks_path + ")") !=
                    std::string::npos,
                c.warns)
          << c.hooks_path << " " << action << ": " << r.out;
    }
  }
}

// An empty core.hooksPath turns the hook off (git looks for it in "./"): a staged secret is
// committed, and install and status say why.
TEST(KeldplusHook, AnEmptyCoreHooksPathTurnsTheHookOffAndIsAWarning) {
  GitRepo repo;
  repo.write("README.md", "project\n");
  repo.git_ok({"add", "-A"});
  repo.git_ok({"commit", "-q", "-m", "init"});
  ASSERT_EQ(keldplus(repo, {"hook", "install", "--strict"}).status, 0);
  repo.git_ok({"config", "core.hooksPath", ""});
  const std::string off =
      "⚠ git runs hooks from core.hooksPath (\"\"), so it will not run .git/hooks/pre-commit\n";
  for (const std::string action : {"install", "status"}) {
    const auto r = keldplus(repo, {"hook", action});
    EXPECT_EQ(r.status, 0) << action;
    EXPECT_NE(strip_colours(r.out).find(off), std::string::npos) << action << ": " << r.out;
  }
  repo.write("config.py", "AWS = 'AKIAABCDEFGHIJKLMNOP'\n");
  repo.git_ok({"add", "config.py"});
  const auto through = repo.git({"commit", "-m", "add config"});
  EXPECT_EQ(through.status, 0) << through.err;
  EXPECT_EQ((through.out + through.err).find("Scanning for secrets..."), std::string::npos);
}

// A hook that is a link, to a tracked script or to nothing, is kept and put back as that link;
// the script it names is not touched. What either program's install kept aside, the other's
// uninstall puts back.
TEST(KeldplusHook, AHookThatIsALinkIsKeptAndPutBackAsTheLink) {
  GitRepo repo;
  const std::string tracked = "#!/bin/sh\necho tracked\n";
  repo.write("scripts/pc", tracked);
  const auto hook = repo.path() / ".git/hooks/pre-commit";
  const auto backup = repo.path() / ".git/hooks/pre-commit.backup";
  std::filesystem::create_directories(hook.parent_path());
  auto with = [&](const std::string& program, const std::string& action) {
    return program == "keld" ? repo.keld({"hook", action}) : keldplus(repo, {"hook", action});
  };
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"keldplus", "keldplus"}, {"keld", "keldplus"}, {"keldplus", "keld"}};
  for (const std::string target : {"../../scripts/pc", "../../scripts/missing"}) {
    for (const auto& [installer, uninstaller] : pairs) {
      const std::string shown = target + " " + installer + "/" + uninstaller;
      std::filesystem::create_symlink(target, hook);
      auto r = with(installer, "install");
      EXPECT_NE(
          strip_colours(r.out).find("⚠ Existing pre-commit hook backed up to pre-commit.backup\n"),
          std::string::npos)
          << shown << ": " << r.out << r.err;
      EXPECT_EQ(std::filesystem::read_symlink(backup), target) << shown;
      EXPECT_TRUE(read(hook).starts_with("#!/bin/sh\n# Keldris")) << shown;
      EXPECT_EQ(read(repo.path() / "scripts/pc"), tracked) << shown;
      r = with(uninstaller, "uninstall");
      EXPECT_NE(strip_colours(r.out).find("restored"), std::string::npos) << shown << ": " << r.out;
      EXPECT_EQ(std::filesystem::read_symlink(hook), target) << shown;
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(backup))) << shown;
      EXPECT_EQ(read(repo.path() / "scripts/pc"), tracked) << shown;
      std::filesystem::remove(hook);
    }
  }
}

// With core.hooksPath set git never runs .git/hooks/pre-commit: install and status say so.
TEST(KeldplusHook, InstallAndStatusSayWhenGitLooksForHooksElsewhere) {
  GitRepo repo;
  repo.git_ok({"config", "core.hooksPath", ".husky"});
  const std::string elsewhere =
      "⚠ git runs hooks from core.hooksPath (.husky), so it will not run .git/hooks/pre-commit\n"
      "  Run: git config --unset core.hooksPath, or call 'keld scan --staged' from that folder's "
      "pre-commit hook\n";
  auto r = keldplus(repo, {"hook", "install"});
  EXPECT_EQ(
      strip_colours(r.out),
      "ℹ Installing pre-commit hook...\n✓ Pre-commit hook installed at .git/hooks/pre-commit\n" +
          elsewhere);
  r = keldplus(repo, {"hook", "status"});
  EXPECT_TRUE(strip_colours(r.out).ends_with("Strict mode: disabled\n" + elsewhere)) << r.out;
  repo.git_ok({"config", "--unset", "core.hooksPath"});
  EXPECT_EQ(keldplus(repo, {"hook", "status"}).out.find("core.hooksPath"), std::string::npos);
}

// A hook that cannot be read (a folder, a link that leads nowhere) may be ours or not: status and
// uninstall say that it is there and why it cannot be read, and uninstall, which leaves it where
// it is, ends 1. A file that is not UTF-8 text was read, and is someone else's.
TEST(KeldplusHook, AHookThatCannotBeReadIsNamedAndUninstallEndsOne) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"folder", [](const std::filesystem::path& hook) { std::filesystem::create_directory(hook); },
       "Is a directory (os error 21)"},
      {"dangling link",
       [](const std::filesystem::path& hook) {
         std::filesystem::create_symlink("no-such-hook", hook);
       },
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    GitRepo repo;
    const auto hook = repo.path() / ".git/hooks/pre-commit";
    c.make(hook);
    auto r = keldplus(repo, {"hook", "status"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(strip_colours(r.out),
              "Pre-commit Hook Status\n======================\n\nStatus: ⚠ Hook exists but cannot "
              "be read: " +
                  c.why + "\n")
        << c.name;
    r = keldplus(repo, {"hook", "uninstall"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(strip_colours(r.err),
              "✗ Hook exists but cannot be read: " + c.why + "; it was left as it is\n")
        << c.name;
    EXPECT_TRUE(std::filesystem::symlink_status(hook).type() !=
                std::filesystem::file_type::not_found)
        << c.name;
  }

  GitRepo repo;
  const std::string binary = "#!/bin/sh\n# Keldris pre-commit hook\n\xff\xfe\n";
  repo.write(".git/hooks/pre-commit", binary);
  EXPECT_EQ(
      strip_colours(keldplus(repo, {"hook", "status"}).out),
      "Pre-commit Hook Status\n======================\n\nStatus: ℹ Installed (not by Keldris)\n");
  auto r = keldplus(repo, {"hook", "uninstall"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(strip_colours(r.out),
            "⚠ Hook exists but was not installed by Keldris\n  Manual removal required to preserve "
            "existing hook\n");
  EXPECT_EQ(read(repo.path() / ".git/hooks/pre-commit"), binary);
}

}  // namespace
