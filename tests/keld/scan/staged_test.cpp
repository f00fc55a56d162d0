// keld scan --staged in real git repositories: what the next commit holds is what is scanned.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/git_repo.hpp"

namespace keld_test {
namespace {

namespace fs = std::filesystem;

const std::string kNoFiles = "\x1b[33m\xE2\x9A\xA0\x1b[0m No files to scan\n";
const std::string kAwsKey = "AKIAABCDEFGHIJKLMNOP";

class Staged : public ::testing::Test {
 protected:
  GitRepo repo;

  void commit_all(const std::string& message = "init") {
    repo.git_ok({"add", "-A"});
    repo.git_ok({"commit", "-q", "--no-verify", "-m", message});
  }
  test_support::RunResult scan_json() { return repo.keld({"scan", "--staged", "--format", "json"}); }
};

bool reports(const test_support::RunResult& r, const std::string& file, int line) {
  return r.out.find("\"file\": \"" + file + "\",\n    \"line\": " + std::to_string(line) + ",") != std::string::npos;
}

TEST_F(Staged, ScansTheIndexNotTheWorkingTree) {
  repo.write("deleted.txt", kAwsKey + "\n");
  repo.write("changed.txt", "x\n" + kAwsKey + "\n");
  repo.write("unstaged.txt", "clean\n");
  repo.git_ok({"add", "deleted.txt", "changed.txt", "unstaged.txt"});
  fs::remove(repo.path() / "deleted.txt");
  repo.write("changed.txt", "clean now\n");
  repo.write("unstaged.txt", kAwsKey + "\n");  // not staged: the commit will not hold it
  const auto r = scan_json();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(reports(r, "deleted.txt", 1)) << r.out;
  EXPECT_TRUE(reports(r, "changed.txt", 2)) << r.out;
  EXPECT_EQ(r.out.find("unstaged.txt"), std::string::npos) << r.out;
}

TEST_F(Staged, NamesWithNonAsciiAndOddCharacters) {
  repo.write("caf\xC3\xA9/cl\xC3\xA9.env", kAwsKey + "\n");
  repo.write("with space.txt", kAwsKey + "\n");
  repo.write("new\nline.txt", kAwsKey + "\n");
  repo.write("0:x", kAwsKey + "\n");
  repo.git_ok({"add", "-A"});
  const auto r = scan_json();
  EXPECT_TRUE(reports(r, "caf\xC3\xA9/cl\xC3\xA9.env", 1)) << r.out;
  EXPECT_TRUE(reports(r, "with space.txt", 1)) << r.out;
  EXPECT_TRUE(reports(r, "new\\nline.txt", 1)) << r.out;
  EXPECT_TRUE(reports(r, "0:x", 1)) << r.out;
}

TEST_F(Staged, OnlyAddedCopiedAndModifiedFilesAndRenamesCount) {
  repo.write("old.txt", "a\nb\nc\nd\ne\nf\ng\n");
  repo.write("gone.txt", kAwsKey + "\n");
  commit_all();
  // A rename that adds a credential must not slip through as a rename.
  repo.git_ok({"mv", "old.txt", "new.txt"});
  repo.write("new.txt", "a\nb\nc\nd\ne\nf\ng\n" + kAwsKey + "\n");
  repo.git_ok({"add", "new.txt"});
  repo.git_ok({"rm", "-q", "gone.txt"});
  const auto r = scan_json();
  EXPECT_TRUE(reports(r, "new.txt", 8)) << r.out;
  EXPECT_EQ(r.out.find("gone.txt"), std::string::npos);
  EXPECT_NE(r.err.find("Scanning 1 files"), std::string::npos) << r.err;
}

// A link committed earlier and replaced by a file now shows as a type change, not a modification:
// the file's content is new to the repository all the same.
TEST_F(Staged, ALinkReplacedByAFileIsScanned) {
  fs::create_symlink("target", repo.path() / "config");
  commit_all();
  fs::remove(repo.path() / "config");
  repo.write("config", kAwsKey + "\n");
  repo.git_ok({"add", "config"});
  const auto r = scan_json();
  EXPECT_TRUE(reports(r, "config", 1)) << r.out;
}

// A large commit (an initial import) is read from the index a part at a time, never whole: the
// scan runs under a data limit that the whole commit, read at once, does not fit in.
TEST_F(Staged, ALargeCommitIsReadInParts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own allocations do not fit a data limit";
#else
  std::string block(24u << 20, 'a');
  for (std::size_t i = 63; i < block.size(); i += 64) block[i] = '\n';
  for (int i = 0; i < 4; ++i) repo.write("data" + std::to_string(i) + ".txt", block);
  block = std::string();
  repo.write("last.txt", kAwsKey + "\n");
  repo.git_ok({"add", "-A"});
  const auto r = repo.keld_with_data_limit(std::size_t{128} << 20, {"scan", "--staged", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Scanning 5 files"), std::string::npos) << r.err;
  EXPECT_TRUE(reports(r, "last.txt", 1)) << r.out;
#endif
}

TEST_F(Staged, SkippedNamesCountButAreNotRead) {
  repo.write("logo.png", kAwsKey);
  repo.write("src/main.c", "int main() { return 0; }\n");
  repo.git_ok({"add", "-A"});
  const auto r = repo.keld({"scan", "--staged", "--path", "src", "--format", "json"});
  EXPECT_NE(r.err.find("Scanning 2 files"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "[]\n");
}

TEST_F(Staged, NothingStaged) {
  const auto r = repo.keld({"scan", "--staged", "--fail-on-found"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kNoFiles);
}

// A hook must not let a commit through because git could not say what it holds.
TEST_F(Staged, AFailingGitIsAFailure) {
  GitRepo plain(false);
  auto r = plain.keld({"scan", "--staged", "--fail-on-found"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("\x1b[31m✗\x1b[0m Failed to list staged files: fatal: not a git repository", 0), 0u)
      << r.err;
  // A repository git refuses to read.
  repo.write(".git/HEAD", "not a ref\n");
  r = repo.keld({"scan", "--staged"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Failed to list staged files: fatal: "), std::string::npos) << r.err;
}

TEST_F(Staged, GitMissingIsTheFatalStop) {
  repo.env["PATH"] = (repo.path() / "no-such-folder").string();
  const auto r = repo.keld({"scan", "--staged"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("fatal error: Failed to run git: ", 0), 0u) << r.err;
}

TEST_F(Staged, FromASubfolderTheWholeIndexIsScanned) {
  repo.write("top.txt", kAwsKey + "\n");
  repo.write("sub/inner.txt", "clean\n");
  repo.git_ok({"add", "-A"});
  const auto scan_from_sub = [&] {
    return test_support::run_program(KELD_BIN, {"scan", "--staged", "--format", "json"},
                                     {.env = repo.env, .cwd = (repo.path() / "sub").string()});
  };
  const auto r = scan_from_sub();
  EXPECT_TRUE(reports(r, "top.txt", 1)) << r.out;
  // A repository set to show diff paths relative to the current folder changes nothing.
  repo.write("sub/inner.txt", kAwsKey + "\n");
  repo.git_ok({"add", "-A"});
  repo.git_ok({"config", "diff.relative", "true"});
  const auto relative = scan_from_sub();
  EXPECT_TRUE(reports(relative, "top.txt", 1)) << relative.out;
  EXPECT_TRUE(reports(relative, "sub/inner.txt", 1)) << relative.out;
}

}  // namespace
}  // namespace keld_test
