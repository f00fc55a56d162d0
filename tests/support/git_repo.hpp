#pragma once
// A real git repository in a temporary folder, and keld run inside it with keld on the PATH (the
// pre-commit hook calls it by name). Nothing of the machine's own git configuration is read.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace keld_test {

class GitRepo {
 public:
  // `init` false leaves a plain folder.
  explicit GitRepo(bool init = true);

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path write(const std::string& relative, const std::string& content) const {
    return dir_.write(relative, content);
  }

  test_support::RunResult git(const std::vector<std::string>& args) const;
  // Fails the test when git does.
  void git_ok(const std::vector<std::string>& args) const;
  test_support::RunResult keld(const std::vector<std::string>& args) const;
  // keld run under a limit of `data_limit` bytes on its data segment (RLIMIT_DATA).
  test_support::RunResult keld_with_data_limit(std::size_t data_limit, const std::vector<std::string>& args) const;

  std::map<std::string, std::string> env;

 private:
  test_support::TempDir dir_;
};

// The ANSI-free text of a report line, for readable expectations.
std::string strip_colours(std::string text);

}  // namespace keld_test
