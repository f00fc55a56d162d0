/*
 * Tests of the path helpers that match a working directory to a project. canonical_path resolves
 * links, dots and relative paths and reports failures as the system's error text. root_holds
 * compares paths by whole names. ProjectMatch collects candidate roots through consider() and
 * keeps the longest one that holds its path.
 */
#include "vault/mcp/secrets/project_paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vault::mcp::canonical_path;
using vault::mcp::ProjectMatch;

// Expected values come from fs::canonical of the temp directory, so a link in the temp path itself
// does not break the comparison. A trailing slash is dropped.
TEST(CanonicalPath, ResolvesLinksDotsAndRelativePaths) {
  test_support::TempDir dir;
  const fs::path real = fs::canonical(dir.path());
  fs::create_directories(real / "work" / "api");
  fs::create_directory_symlink(real / "work", real / "link");
  EXPECT_EQ(canonical_path((real / "link" / "api" / ".." / "api").string()).value(), (real / "work" / "api").string());
  EXPECT_EQ(canonical_path((real / "work" / "api" / "").string()).value(), (real / "work" / "api").string());
  EXPECT_EQ(canonical_path(".").value(), fs::current_path().string());
}

// The message is the system's error text followed by "(os error N)". An empty path gives error 2,
// and an embedded NUL gives error 22 instead of cutting the path short.
TEST(CanonicalPath, FailsWithTheSystemsText) {
  test_support::TempDir dir;
  EXPECT_EQ(canonical_path((dir.path() / "missing").string()).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(canonical_path("").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(canonical_path(std::string("/tmp\0/x", 7)).error(), "Invalid argument (os error 22)");
}

TEST(CanonicalPath, NeverOpensWhatItResolves) {
  // Opening a FIFO without a writer would block; resolving it must not.
  test_support::TempDir dir;
  const fs::path fifo = fs::canonical(dir.path()) / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(canonical_path(fifo.string()).value(), fifo.string());
}

// /proj does not hold /project because the comparison stops at a name boundary. The comparison is
// case-sensitive, and "/" holds every path.
TEST(RootHolds, ComparesWholeNames) {
  struct Case {
    const char* root;
    const char* path;
    bool holds;
  };
  const Case cases[] = {
      {"/proj", "/proj", true},          {"/proj", "/proj/src/main.cpp", true}, {"/proj", "/project", false},
      {"/proj", "/project/src", false},  {"/proj/src", "/proj", false},         {"/", "/anything/below", true},
      {"/Proj", "/proj", false},         {"/a/b", "/a/bc/d", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vault::mcp::root_holds(c.root, c.path), c.holds) << c.root << " " << c.path;
}

// "/work/apis" is not a whole-name prefix of the path, so it is skipped. "/work/api" is the
// longest holding root at 9 characters, the later equal-length "twin" does not replace it, and
// best() is empty until a root holds the path.
TEST(ProjectMatch, LongestHoldingRootWinsAndTiesKeepTheFirst) {
  ProjectMatch match("/work/api/src");
  EXPECT_FALSE(match.best());
  match.consider("outer", "Outer", "/work");
  match.consider("other", "Other", "/work/apis");
  match.consider("inner", "Inner", "/work/api");
  match.consider("twin", "Twin", "/work/api");
  match.consider("shorter", "Shorter", "/");
  ASSERT_TRUE(match.best());
  EXPECT_EQ(match.best()->id, "inner");
  EXPECT_EQ(match.best()->name, "Inner");
  EXPECT_EQ(match.best()->root_length, 9u);
}

}  // namespace
