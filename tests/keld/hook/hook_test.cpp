// keld hook install / uninstall / status in temporary folders, and the installed hook run by git.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/git_repo.hpp"
#include "support/python_oracle.hpp"

namespace keld_test {
namespace {

namespace fs = std::filesystem;

const fs::path kHook = ".git/hooks/pre-commit";
const fs::path kBackup = ".git/hooks/pre-commit.backup";

std::string script(bool strict) {
  return std::string(
             "#!/bin/sh\n"
             "# Keldris Pre-Commit Hook\n"
             "# Scans staged files for hardcoded secrets\n"
             "\n"
             "echo \"\xF0\x9F\x94\x90 Keldris: Scanning for hardcoded secrets...\"\n"
             "\n"
             "# Run secret scan on staged files\n") +
         (strict ? "keld scan --staged --fail-on-found\n" : "keld scan --staged\n") +
         "\n"
         "EXIT_CODE=$?\n"
         "\n"
         "if [ $EXIT_CODE -ne 0 ]; then\n"
         "    echo \"\"\n"
         "    echo \"\xE2\x9A\xA0\xEF\xB8\x8F  Potential secrets detected in staged files!\"\n"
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
}

const std::string kStrictMode = "  Mode: \x1b[33mStrict\x1b[0m (commits blocked if secrets found)\n";
const std::string kWarningMode = "  Mode: \x1b[36mWarning\x1b[0m (warns but allows commit)\n";
const std::string kInstalled = "\x1b[32m\xE2\x9C\x93\x1b[0m Pre-commit hook installed successfully!\n";
const std::string kInstallTail = "\n  The hook will scan staged files before each commit.\n  To bypass: git commit --no-verify\n";

std::string warning(const std::string& text) { return "\x1b[33m\xE2\x9A\xA0\x1b[0m " + text + "\n"; }
std::string success(const std::string& text) { return "\x1b[32m\xE2\x9C\x93\x1b[0m " + text + "\n"; }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Hook : public ::testing::Test {
 protected:
  GitRepo repo;
  fs::path at(const fs::path& relative) const { return repo.path() / relative; }
};

TEST_F(Hook, InstallWritesTheExecutableScriptForEachMode) {
  for (bool strict : {false, true}) {
    GitRepo fresh;
    const auto r = fresh.keld(strict ? std::vector<std::string>{"hook", "install", "--strict"}
                                     : std::vector<std::string>{"hook", "install"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kInstalled + (strict ? kStrictMode : kWarningMode) + kInstallTail);
    EXPECT_EQ(read(fresh.path() / kHook), script(strict));
    const auto perms = fs::status(fresh.path() / kHook).permissions();
    EXPECT_EQ(perms & fs::perms::mask, static_cast<fs::perms>(0755));
    const auto status = fresh.keld({"hook", "status"});
    EXPECT_EQ(status.out, success("Keldris pre-commit hook is installed") + (strict ? kStrictMode : kWarningMode));
  }
}

TEST_F(Hook, InstallCreatesAMissingHooksFolder) {
  fs::remove_all(at(".git/hooks"));
  EXPECT_EQ(repo.keld({"hook", "install"}).status, 0);
  EXPECT_EQ(read(at(kHook)), script(false));
}

TEST_F(Hook, InstallOutsideARepository) {
  GitRepo plain(false);
  const auto r = plain.keld({"hook", "install"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\x1b[31m\xE2\x9C\x97\x1b[0m Not a git repository. Run this command from a git repository root.\n");
  EXPECT_FALSE(fs::exists(plain.path() / ".git"));
}

TEST_F(Hook, InstallWhereGitIsAFile) {
  GitRepo linked(false);
  linked.write(".git", "gitdir: /somewhere/else\n");
  const auto r = linked.keld({"hook", "install"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("fatal error: Failed to create hooks directory: ", 0), 0u) << r.err;
}

TEST_F(Hook, InstallTwiceLeavesTheFirstHookAsItWas) {
  repo.keld({"hook", "install"});
  const auto r = repo.keld({"hook", "install", "--strict"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, warning("Keldris hook already installed"));
  EXPECT_EQ(read(at(kHook)), script(false));
}

TEST_F(Hook, ForeignHookIsBackedUpAndRestored) {
  const std::string foreign = "#!/bin/sh\necho lint\n";
  repo.write(kHook, foreign);
  const auto install = repo.keld({"hook", "install"});
  EXPECT_EQ(install.out, warning("Existing pre-commit hook backed up to pre-commit.backup") + kInstalled +
                             kWarningMode + kInstallTail);
  EXPECT_EQ(read(at(kBackup)), foreign);
  EXPECT_EQ(repo.keld({"hook", "status"}).status, 0);
  const auto uninstall = repo.keld({"hook", "uninstall"});
  EXPECT_EQ(uninstall.status, 0);
  EXPECT_EQ(uninstall.out, success("Hook uninstalled, previous hook restored"));
  EXPECT_EQ(read(at(kHook)), foreign);
  EXPECT_FALSE(fs::exists(at(kBackup)));
}

TEST_F(Hook, ForeignHookIsLeftAloneByUninstallAndStatus) {
  repo.write(kHook, "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(repo.keld({"hook", "uninstall"}).out, warning("Pre-commit hook exists but is not from Keldris"));
  EXPECT_EQ(repo.keld({"hook", "status"}).out, warning("Pre-commit hook exists but is not from Keldris"));
  EXPECT_EQ(read(at(kHook)), "#!/bin/sh\nexit 0\n");
}

// Ours means the header line of the hook this program writes, or of its companion's, as the
// second line; a user's hook that runs the scan among other things stays the user's.
TEST_F(Hook, OursMeansOneOfTheTwoHeaderLines) {
  const std::string users = "#!/bin/sh\nnpm run lint\nkeld scan --staged\n";
  repo.write(kHook, users);
  EXPECT_EQ(repo.keld({"hook", "uninstall"}).out, warning("Pre-commit hook exists but is not from Keldris"));
  EXPECT_EQ(repo.keld({"hook", "status"}).out, warning("Pre-commit hook exists but is not from Keldris"));
  EXPECT_EQ(read(at(kHook)), users);
  const auto install = repo.keld({"hook", "install"});
  EXPECT_EQ(install.status, 0);
  EXPECT_EQ(read(at(kBackup)), users);

  const std::vector<std::string> ours = {script(true), "#!/bin/sh\n# Keldris pre-commit hook\nkeldplus scan\n"};
  for (const auto& hook : ours) {
    fs::remove(at(kBackup));
    repo.write(kHook, hook);
    EXPECT_EQ(repo.keld({"hook", "install"}).out.rfind(warning("Keldris hook already installed"), 0), 0u);
    EXPECT_NE(repo.keld({"hook", "status"}).out.find("Keldris pre-commit hook is installed"), std::string::npos);
    EXPECT_EQ(repo.keld({"hook", "uninstall"}).out, success("Pre-commit hook uninstalled"));
    EXPECT_FALSE(fs::exists(at(kHook)));
  }
}

// An earlier backup that holds something else is never overwritten: install stops and changes
// nothing. One that already holds the same hook is no loss.
TEST_F(Hook, InstallNeverOverwritesADifferentBackup) {
  repo.write(kHook, "#!/bin/sh\necho current\n");
  repo.write(kBackup, "#!/bin/sh\necho older\n");
  const auto r = repo.keld({"hook", "install"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("\x1b[31m\xE2\x9C\x97\x1b[0m .git/hooks/pre-commit.backup already exists and differs", 0), 0u)
      << r.err;
  EXPECT_EQ(read(at(kHook)), "#!/bin/sh\necho current\n");
  EXPECT_EQ(read(at(kBackup)), "#!/bin/sh\necho older\n");

  repo.write(kBackup, "#!/bin/sh\necho current\n");
  EXPECT_EQ(repo.keld({"hook", "install"}).status, 0);
  EXPECT_EQ(read(at(kHook)), script(false));
  EXPECT_EQ(read(at(kBackup)), "#!/bin/sh\necho current\n");
}

TEST_F(Hook, NoHookOrNoRepository) {
  GitRepo plain(false);
  for (const GitRepo* where : {&repo, &plain}) {
    EXPECT_EQ(where->keld({"hook", "uninstall"}).out, warning("No pre-commit hook found"));
    const auto status = where->keld({"hook", "status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, warning("No pre-commit hook installed") + "  Run: keld hook install\n");
  }
}

TEST_F(Hook, HookThatIsAFolder) {
  fs::create_directories(at(kHook));
  EXPECT_EQ(repo.keld({"hook", "status"}).out, warning("Pre-commit hook exists but is not from Keldris"));
  EXPECT_EQ(repo.keld({"hook", "uninstall"}).out, warning("Pre-commit hook exists but is not from Keldris"));
  // Without a copy of the old hook nothing is replaced.
  const auto install = repo.keld({"hook", "install"});
  EXPECT_EQ(install.status, 1);
  EXPECT_EQ(install.out, "");
  EXPECT_NE(install.err.find("Failed to back up the existing pre-commit hook to .git/hooks/pre-commit.backup"),
            std::string::npos)
      << install.err;
  EXPECT_TRUE(fs::is_directory(at(kHook)));
}

TEST_F(Hook, StatusSaysWhenGitWillNotRunTheHook) {
  repo.keld({"hook", "install", "--strict"});
  fs::permissions(at(kHook), static_cast<fs::perms>(0644));
  EXPECT_EQ(repo.keld({"hook", "status"}).out,
            success("Keldris pre-commit hook is installed") + kStrictMode +
                warning("Pre-commit hook is not executable, so git will not run it") +
                "  Run: chmod +x .git/hooks/pre-commit\n");
  EXPECT_EQ(repo.keld({"hook", "install"}).out,
            warning("Keldris hook already installed") +
                warning("Pre-commit hook is not executable, so git will not run it") +
                "  Run: chmod +x .git/hooks/pre-commit\n");
}

TEST_F(Hook, InstallAndStatusSayWhenGitLooksForHooksElsewhere) {
  repo.git_ok({"config", "core.hooksPath", ".husky"});
  const std::string elsewhere =
      warning("git runs hooks from core.hooksPath (.husky), so it will not run .git/hooks/pre-commit") +
      "  Run: git config --unset core.hooksPath, or call 'keld scan --staged' from that folder's "
      "pre-commit hook\n";
  const auto install = repo.keld({"hook", "install"});
  EXPECT_EQ(install.status, 0);
  EXPECT_TRUE(install.out.ends_with("  To bypass: git commit --no-verify\n" + elsewhere)) << install.out;
  EXPECT_TRUE(repo.keld({"hook", "status"}).out.ends_with(kWarningMode + elsewhere));
  repo.git_ok({"config", "--unset", "core.hooksPath"});
  EXPECT_EQ(repo.keld({"hook", "status"}).out.find("core.hooksPath"), std::string::npos);
}

// A hook that is a link (to a tracked script, or to nothing) is kept as that very link and put
// back as it: the script it names is neither overwritten nor copied.
TEST_F(Hook, AHookThatIsALinkIsKeptAndPutBackAsTheLink) {
  const std::string tracked = "#!/bin/sh\necho tracked\n";
  repo.write("scripts/pc", tracked);
  fs::create_directories(at(".git/hooks"));
  for (const std::string target : {"../../scripts/pc", "../../scripts/missing"}) {
    fs::create_symlink(target, at(kHook));
    const auto install = repo.keld({"hook", "install"});
    EXPECT_EQ(install.status, 0) << target << ": " << install.err;
    EXPECT_EQ(
        install.out.rfind(warning("Existing pre-commit hook backed up to pre-commit.backup"), 0),
        0u)
        << target;
    EXPECT_EQ(fs::read_symlink(at(kBackup)), target);
    EXPECT_FALSE(fs::is_symlink(at(kHook))) << target;
    EXPECT_EQ(read(at(kHook)), script(false));
    EXPECT_EQ(read(at("scripts/pc")), tracked);

    const auto uninstall = repo.keld({"hook", "uninstall"});
    EXPECT_EQ(uninstall.out, success("Hook uninstalled, previous hook restored")) << target;
    EXPECT_EQ(fs::read_symlink(at(kHook)), target);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(kBackup))));
    EXPECT_EQ(read(at("scripts/pc")), tracked);
    fs::remove(at(kHook));
  }
}

// A backup is compared as what it is: a link with another target is a different backup, and
// nothing changes; the same link is no loss.
TEST_F(Hook, ABackupLinkIsComparedAsALink) {
  repo.write("scripts/pc", "#!/bin/sh\n");
  repo.write("scripts/other", "#!/bin/sh\n");
  fs::create_directories(at(".git/hooks"));
  fs::create_symlink("../../scripts/pc", at(kHook));
  fs::create_symlink("../../scripts/other", at(kBackup));
  EXPECT_EQ(repo.keld({"hook", "install"}).status, 1);
  EXPECT_EQ(fs::read_symlink(at(kHook)), "../../scripts/pc");
  EXPECT_EQ(fs::read_symlink(at(kBackup)), "../../scripts/other");
  fs::remove(at(kBackup));
  fs::create_symlink("../../scripts/pc", at(kBackup));
  EXPECT_EQ(repo.keld({"hook", "install"}).status, 0);
  EXPECT_EQ(read(at(kHook)), script(false));
}

// Uninstall puts back the backup its install made only while it holds what that install backed
// up, as the mark beside it records: a backup replaced since (by another script, a link, a link
// to something else) or a mark that records nothing (as an earlier version's did) stays where it
// is, and uninstall says so.
TEST_F(Hook, UninstallRestoresTheBackupOnlyWhileItHoldsWhatInstallBackedUp) {
  const fs::path mark = ".git/hooks/pre-commit.backup.keldris";
  const std::string mine = "#!/bin/sh\necho mine\n";
  const std::string other = "#!/bin/sh\nexit 1\n";
  repo.write("scripts/pc", mine);
  const auto replace_backup = [&](const std::function<void()>& put) {
    fs::remove(at(kBackup));
    put();
  };
  const struct {
    std::string name;
    bool link_hook;  // the user's hook is a link to scripts/pc, else a file
    std::function<void()> after_install;
    bool restored;
  } cases[] = {
      {"untouched file", false, [] {}, true},
      {"untouched link", true, [] {}, true},
      {"same bytes written again", false, [&] { repo.write(kBackup.string(), mine); }, true},
      {"another script", false, [&] { repo.write(kBackup.string(), other); }, false},
      {"a link in place of the file", false,
       [&] { replace_backup([&] { fs::create_symlink("../../scripts/pc", at(kBackup)); }); }, false},
      {"a link to something else", true,
       [&] { replace_backup([&] { fs::create_symlink("../../scripts/other", at(kBackup)); }); },
       false},
      {"a file holding the link's text", true,
       [&] { replace_backup([&] { repo.write(kBackup.string(), "../../scripts/pc"); }); }, false},
      {"a mark of an earlier version", false,
       [&] {
         repo.write(mark.string(),
                    "pre-commit.backup is the hook that was here before the Keldris hook was "
                    "installed;\nuninstalling the Keldris hook puts it back.\n");
       },
       false},
  };
  fs::create_directories(at(".git/hooks"));
  for (const auto& c : cases) {
    if (c.link_hook)
      fs::create_symlink("../../scripts/pc", at(kHook));
    else
      repo.write(kHook.string(), mine);
    ASSERT_EQ(repo.keld({"hook", "install"}).status, 0) << c.name;
    c.after_install();
    const auto left = fs::symlink_status(at(kBackup)).type() == fs::file_type::symlink
                          ? "link:" + fs::read_symlink(at(kBackup)).string()
                          : read(at(kBackup));
    const auto r = repo.keld({"hook", "uninstall"});
    EXPECT_EQ(r.status, 0) << c.name;
    if (c.restored) {
      EXPECT_EQ(r.out, success("Hook uninstalled, previous hook restored")) << c.name;
      EXPECT_EQ(read(at(kHook)), mine) << c.name;
      EXPECT_EQ(fs::is_symlink(at(kHook)), c.link_hook) << c.name;
      EXPECT_FALSE(fs::exists(fs::symlink_status(at(kBackup)))) << c.name;
    } else {
      EXPECT_EQ(r.out, success("Pre-commit hook uninstalled") +
                           warning(".git/hooks/pre-commit.backup is not the hook that hook install "
                                   "backed up, so it was left where it is"))
          << c.name;
      EXPECT_FALSE(fs::exists(fs::symlink_status(at(kHook)))) << c.name;
      const auto now = fs::symlink_status(at(kBackup)).type() == fs::file_type::symlink
                           ? "link:" + fs::read_symlink(at(kBackup)).string()
                           : read(at(kBackup));
      EXPECT_EQ(now, left) << c.name;
    }
    fs::remove(at(kHook));
    fs::remove(at(kBackup));
    fs::remove(at(mark));
  }
}

// The mark records the SHA-256 of what was backed up, as an independent digest computes it.
TEST_F(Hook, TheMarkRecordsTheDigestOfTheBackup) {
  const std::string mine = "#!/bin/sh\necho mine\n";
  repo.write(kHook.string(), mine);
  ASSERT_EQ(repo.keld({"hook", "install"}).status, 0);
  const std::string digest = test_support::python_output(
      "import hashlib,sys; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(), end='')",
      mine);
  EXPECT_NE(read(at(".git/hooks/pre-commit.backup.keldris")).find("\nbacked up: file sha256:" + digest + "\n"),
            std::string::npos);
}

// The installed hook as git runs it.
class HookInGit : public Hook {
 protected:
  void SetUp() override {
    repo.write("README.md", "project\n");
    repo.git_ok({"add", "-A"});
    repo.git_ok({"commit", "-q", "-m", "init"});
  }
  int commits() const { return std::stoi(repo.git({"rev-list", "--count", "HEAD"}).out); }
  // git passes a hook's standard output on to its own standard error.
  static std::string said(const test_support::RunResult& r) { return strip_colours(r.out + r.err); }
};

TEST_F(HookInGit, StrictHookBlocksACredentialAndPassesACleanCommit) {
  ASSERT_EQ(repo.keld({"hook", "install", "--strict"}).status, 0);
  repo.write("config.py", "AWS = 'AKIAABCDEFGHIJKLMNOP'\n");
  repo.git_ok({"add", "config.py"});
  const auto blocked = repo.git({"commit", "-m", "add config"});
  EXPECT_NE(blocked.status, 0);
  EXPECT_NE(said(blocked).find("Potential secrets detected in staged files!"), std::string::npos) << said(blocked);
  EXPECT_NE(said(blocked).find("config.py:1:8"), std::string::npos) << said(blocked);
  EXPECT_EQ(commits(), 1);

  repo.write("config.py", "AWS = os.environ['AWS_KEY']\n");
  repo.git_ok({"add", "config.py"});
  const auto clean = repo.git({"commit", "-m", "add config"});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_NE(said(clean).find("No secrets found!"), std::string::npos) << said(clean);
  EXPECT_EQ(commits(), 2);
}

// A pre-commit.backup that no install of ours made (here one that would block every commit) stays
// where it is on uninstall, and uninstall says so; commits go on as before.
TEST_F(HookInGit, UninstallRestoresOnlyTheBackupInstallMade) {
  const std::string blocker = "#!/bin/sh\nexit 1\n";
  repo.write(kBackup.string(), blocker);
  fs::permissions(at(kBackup), static_cast<fs::perms>(0755));
  ASSERT_EQ(repo.keld({"hook", "install"}).status, 0);
  const auto r = repo.keld({"hook", "uninstall"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success("Pre-commit hook uninstalled") +
                       warning(".git/hooks/pre-commit.backup was not made by hook install, so it "
                               "was left where it is"));
  EXPECT_FALSE(fs::exists(at(kHook)));
  EXPECT_EQ(read(at(kBackup)), blocker);
  repo.write("notes.txt", "hello\n");
  repo.git_ok({"add", "notes.txt"});
  repo.git_ok({"commit", "-q", "-m", "notes"});
  EXPECT_EQ(commits(), 2);

  // A mark left behind by an earlier install does not speak for a backup made since.
  repo.write(kHook.string(), "#!/bin/sh\necho mine\n");
  fs::remove(at(kBackup));
  ASSERT_EQ(repo.keld({"hook", "install"}).status, 0);
  fs::rename(at(kBackup), at(kHook));
  repo.write(kBackup.string(), blocker);
  fs::remove(at(kHook));
  ASSERT_EQ(repo.keld({"hook", "install"}).status, 0);
  EXPECT_NE(repo.keld({"hook", "uninstall"}).out.find("was not made by hook install"),
            std::string::npos);
  EXPECT_EQ(read(at(kBackup)), blocker);
}

// A core.hooksPath that git resolves to the folder the hook is in (by any name, or through a
// link) is no reason to warn: git runs the hook there, and a strict one blocks the commit. One
// that leads elsewhere, or nowhere yet, is.
TEST_F(HookInGit, CoreHooksPathIsAWarningOnlyWhenGitLooksElsewhere) {
  ASSERT_EQ(repo.keld({"hook", "install", "--strict"}).status, 0);
  fs::create_directory_symlink(".git/hooks", at("hooks-link"));
  fs::create_directories(at(".husky"));
  const struct {
    std::string hooks_path;
    bool warns;
  } cases[] = {
      {".git/hooks", false},
      {".git/hooks/", false},
      {"./.git/../.git/hooks", false},
      {(repo.path() / ".git/hooks").string(), false},
      {"hooks-link", false},
      {".husky", true},
      {"missing-folder", true},
  };
  for (const auto& c : cases) {
    repo.git_ok({"config", "core.hooksPath", c.hooks_path});
    const auto status = repo.keld({"hook", "status"});
    EXPECT_EQ(status.status, 0);
    const std::string warned =
        warning("git runs hooks from core.hooksPath (" + c.hooks_path +
                "), so it will not run .git/hooks/pre-commit");
    EXPECT_EQ(status.out.find(warned) != std::string::npos, c.warns) << c.hooks_path << ": " << status.out;
    EXPECT_EQ(status.out.find("core.hooksPath") != std::string::npos, c.warns) << c.hooks_path;
  }
  repo.git_ok({"config", "core.hooksPath", ".git/hooks"});
  repo.write("config.py", "AWS = 'AKIAABCDEFGHIJKLMNOP'\n");
  repo.git_ok({"add", "config.py"});
  EXPECT_NE(repo.git({"commit", "-m", "add config"}).status, 0);
  EXPECT_EQ(commits(), 1);
}

// An empty core.hooksPath is set all the same: git then looks for hooks in "./" and never runs
// the installed one, so a staged secret goes through. Install and status must say so.
TEST_F(HookInGit, AnEmptyCoreHooksPathTurnsTheHookOffAndIsAWarning) {
  ASSERT_EQ(repo.keld({"hook", "install", "--strict"}).status, 0);
  repo.git_ok({"config", "core.hooksPath", ""});
  const std::string off =
      warning("git runs hooks from core.hooksPath (\"\"), so it will not run "
              ".git/hooks/pre-commit") +
      "  Run: git config --unset core.hooksPath, or call 'keld scan --staged' from that folder's "
      "pre-commit hook\n";
  EXPECT_TRUE(repo.keld({"hook", "status"}).out.ends_with(kStrictMode + off));
  EXPECT_TRUE(repo.keld({"hook", "install"}).out.ends_with(off));

  repo.write("config.py", "AWS = 'AKIAABCDEFGHIJKLMNOP'\n");
  repo.git_ok({"add", "config.py"});
  const auto through = repo.git({"commit", "-m", "add config"});
  EXPECT_EQ(through.status, 0) << said(through);
  EXPECT_EQ(said(through).find("Potential secrets"), std::string::npos) << said(through);
  EXPECT_EQ(commits(), 2);

  // Unset, git runs the hook again and the same secret is blocked.
  repo.git_ok({"config", "--unset", "core.hooksPath"});
  EXPECT_EQ(repo.keld({"hook", "status"}).out.find("core.hooksPath"), std::string::npos);
  repo.write("config.py", "AWS = 'AKIAABCDEFGHIJKLMNOQ'\n");
  repo.git_ok({"add", "config.py"});
  EXPECT_NE(repo.git({"commit", "-m", "change config"}).status, 0);
  EXPECT_EQ(commits(), 2);
}

TEST_F(HookInGit, WarningHookReportsAndLetsTheCommitThrough) {
  ASSERT_EQ(repo.keld({"hook", "install"}).status, 0);
  repo.write("config.py", "AWS = 'AKIAABCDEFGHIJKLMNOP'\n");
  repo.git_ok({"add", "config.py"});
  const auto r = repo.git({"commit", "-m", "add config"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(said(r).find("Found 1 potential secret(s):"), std::string::npos) << r.out;
  EXPECT_EQ(commits(), 2);
}

TEST_F(HookInGit, StagedCredentialRemovedFromTheWorkingTreeIsStillBlocked) {
  ASSERT_EQ(repo.keld({"hook", "install", "--strict"}).status, 0);
  repo.write("deploy.env", "TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789\n");
  repo.git_ok({"add", "deploy.env"});
  fs::remove(at("deploy.env"));
  EXPECT_NE(repo.git({"commit", "-m", "deploy"}).status, 0);
  EXPECT_EQ(commits(), 1);
}

TEST_F(HookInGit, CommitAllAndCommitOfPathsAreScannedToo) {
  // Both commit through a temporary index that git names to the hook in its environment.
  ASSERT_EQ(repo.keld({"hook", "install", "--strict"}).status, 0);
  repo.write("README.md", "project\nSTRIPE=sk_live_Zq8Lm2Pw9Xv4Rt6Yb1Nc3Kd5\n");
  EXPECT_NE(repo.git({"commit", "-a", "-m", "all"}).status, 0);
  EXPECT_NE(repo.git({"commit", "-m", "path", "README.md"}).status, 0);
  EXPECT_EQ(commits(), 1);
}

TEST_F(HookInGit, StagedFileWithANonAsciiNameIsScanned) {
  ASSERT_EQ(repo.keld({"hook", "install", "--strict"}).status, 0);
  repo.write("r\xC3\xA9glages/cl\xC3\xA9s.txt", "password=Tr0ub4dor&3xyz\n");
  repo.git_ok({"add", "-A"});
  const auto r = repo.git({"commit", "-m", "settings"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(said(r).find("r\xC3\xA9glages/cl\xC3\xA9s.txt:1:1"), std::string::npos) << r.out;
  EXPECT_EQ(commits(), 1);
}

}  // namespace
}  // namespace keld_test
