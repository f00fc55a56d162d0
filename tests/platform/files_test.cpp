#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
