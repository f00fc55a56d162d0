#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator()));
}

TEST(ReplaceFile, CreatesWithTheGivenModeAndLeavesNoTemporaryFile) {
  test_support::TempDir dir;
  auto target = dir.path() / "secret.yaml";
  ASSERT_FALSE(platform::replace_file(target, "a: 1\n", 0600));
  EXPECT_EQ(dir.read("secret.yaml"), "a: 1\n");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplaceFile, KeepsTheModeOfAFileItReplaces) {
  test_support::TempDir dir;
  auto target = dir.write("config.txt", "old contents that are longer\n");
  ::chmod(target.c_str(), 0640);
  ASSERT_FALSE(platform::replace_file(target, "new\n", 0600));
  EXPECT_EQ(dir.read("config.txt"), "new\n");
  EXPECT_EQ(mode_of(target), 0640u);
  ASSERT_FALSE(platform::replace_file(target, "newer\n", 0600, /*force_mode=*/true));
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(ReplaceFile, AFailedReplaceLosesNothing) {
  test_support::TempDir dir;
  // A non-empty folder cannot be renamed over.
  dir.write("target/keep.txt", "kept\n");
  EXPECT_TRUE(platform::replace_file(dir.path() / "target", "x", 0600));
  EXPECT_EQ(dir.read("target/keep.txt"), "kept\n");
  EXPECT_EQ(entries(dir.path()), 1u);
  // A folder that does not exist.
  EXPECT_TRUE(platform::replace_file(dir.path() / "no" / "file", "x", 0600));
}

TEST(CreateNewFile, CreatesOnceAndNeverReplaces) {
  test_support::TempDir dir;
  auto target = dir.path() / "vars.tfvars";
  ASSERT_FALSE(platform::create_new_file(target, "a = \"1\"\n", 0600));
  EXPECT_EQ(mode_of(target), 0600u);
  auto again = platform::create_new_file(target, "other\n", 0600);
  EXPECT_EQ(again.value(), EEXIST);
  EXPECT_EQ(dir.read("vars.tfvars"), "a = \"1\"\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReadFile, ReadsBytesAndReportsErrors) {
  test_support::TempDir dir;
  dir.write("bin", std::string("a\0\xff", 3));
  auto data = platform::read_file(dir.path() / "bin");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(*data, std::string("a\0\xff", 3));
  EXPECT_FALSE(platform::read_file(dir.path() / "missing").has_value());
  EXPECT_EQ(platform::read_file(dir.path()).error().value(), EISDIR);
  EXPECT_TRUE(platform::path_exists(dir.path()));
  EXPECT_FALSE(platform::path_exists(dir.path() / "missing"));
}

}  // namespace

namespace {

// The temporary file a replacement is written into is readable by its owner only from the moment
// it exists, whatever mode the file it replaces has: it holds the new content before the rename.
TEST(ReplaceFile, TheTemporaryFileIsPrivateFromTheStart) {
  test_support::TempDir dir;
  auto target = dir.write("config.txt", "old\n");
  ::chmod(target.c_str(), 0644);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  std::vector<unsigned> modes_seen;
  std::thread watcher([&] {
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      struct stat st {};
      if (event->len > 0 && ::stat((dir.path() / event->name).c_str(), &st) == 0) {
        modes_seen.push_back(st.st_mode & 07777);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  });
  // Large enough that the file is still being written when the watcher looks at it.
  ASSERT_FALSE(platform::replace_file(target, std::string(64u << 20, 's'), 0600));
  watcher.join();
  ::close(watch);
  ASSERT_FALSE(modes_seen.empty());
  EXPECT_EQ(modes_seen.front(), 0600u);
  EXPECT_EQ(mode_of(target), 0644u);  // the replaced file's own mode, once complete
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A file-size limit makes the write fail and the temporary file go, instead of ending the process.
TEST(ReplaceFile, AFileSizeLimitIsAnErrorAndLeavesNothingBehind) {
  test_support::TempDir dir;
  auto target = dir.write("template.txt", "old\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto ec = platform::replace_file(target, std::string(3u << 20, 's'), 0600, true);
    ::_exit(ec == std::errc::file_too_large ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.read("template.txt"), "old\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A target whose name is at the system's limit still gets a temporary file beside it.
TEST(ReplaceFile, ANameAtTheLimitCanBeReplaced) {
  test_support::TempDir dir;
  const std::string name(255, 'n');
  ASSERT_FALSE(platform::replace_file(dir.path() / name, "x\n", 0600));
  EXPECT_EQ(dir.read(name), "x\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
