// Which paths a scan leaves out, and the order in which a folder walk lists files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keld/scanner/skip.hpp"
#include "keld/scanner/walk.hpp"
#include "support/temp_dir.hpp"

namespace keld::scanner {
namespace {

namespace fs = std::filesystem;

TEST(ShouldSkipPath, Table) {
  struct Case {
    std::string path;
    bool skipped;
  };
  const Case cases[] = {
      {"./src/main.rs", false},
      {"./Photo.PNG", true},
      {"./archive.tar.gz", true},
      {"./yarn.lock", true},
      {"./go.sum", true},
      {"./package-lock.json", false},
      {"./.env", false},
      {"./.npmrc", false},
      {"./.gitignore", false},
      {"./.github/workflows/ci.yml", false},
      {"./name.", false},
      {"./x.LOCK", true},
      {"./x.loc\xE2\x84\xAA", true},  // the Kelvin sign lower-cases to k
      {"./x.\xFF" "png", false},
      {"./node_modules/a/index.js", true},
      {"./src/build/x.js", true},
      {"./Build/x.js", false},
      {"./pods/x", false},
      {"./Pods/x", true},
      {"./build", true},
      {"./target", true},
      {"/work/build/src/a.c", true},
      {".git", true},
      {"./.git/config", true},
      {"./buildings/a.c", false},
      {"..", false},
      {".", false},
      {"./src/..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(should_skip_path(c.path), c.skipped) << c.path;
}

class Walk : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  std::string root() const { return dir.path().string(); }
  std::vector<std::string> relative(const std::vector<std::string>& files) const {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.substr(root().size()));
    return out;
  }
};

TEST_F(Walk, DepthFirstInListingOrderSkippingFoldersAndLinks) {
  dir.write("a/one.txt", "1");
  dir.write("a/b/two.txt", "2");
  dir.write("a/node_modules/dep.js", "x");
  dir.write("a/image.png", "x");
  dir.write("c.txt", "3");
  fs::create_symlink(dir.path() / "c.txt", dir.path() / "link.txt");
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "linked_dir");

  // The walk follows the file system's own listing order, so compare with one built the same way.
  std::vector<std::string> expected;
  std::function<void(const fs::path&, const std::string&)> visit = [&](const fs::path& p, const std::string& shown) {
    for (const auto& e : fs::directory_iterator(p)) {
      const std::string name = e.path().filename().string();
      if (name == "node_modules" || name == "image.png" || e.is_symlink()) continue;
      if (e.is_directory()) visit(e.path(), shown + "/" + name);
      else expected.push_back(shown + "/" + name);
    }
  };
  visit(dir.path(), "");
  EXPECT_EQ(relative(collect_files(root())), expected);
  EXPECT_EQ(expected.size(), 3u);
}

TEST_F(Walk, RootForms) {
  dir.write("src/a.txt", "1");
  EXPECT_EQ(collect_files(root() + "/src/"), std::vector<std::string>{root() + "/src/a.txt"});
  EXPECT_EQ(collect_files(root() + "/src/a.txt"), std::vector<std::string>{root() + "/src/a.txt"});
  fs::create_directory_symlink(dir.path() / "src", dir.path() / "via");
  EXPECT_EQ(collect_files(root() + "/via"), std::vector<std::string>{root() + "/via/a.txt"});
  fs::create_symlink(dir.path() / "src/a.txt", dir.path() / "file_link");
  EXPECT_TRUE(collect_files(root() + "/file_link").empty());
  EXPECT_TRUE(collect_files(root() + "/missing").empty());
  dir.write("build/src/b.txt", "1");
  EXPECT_TRUE(collect_files(root() + "/build/src").empty());
}

}  // namespace
}  // namespace keld::scanner
