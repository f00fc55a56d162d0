#pragma once
// Runs a program as a child process with a chosen environment and captures what it writes.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  // The first line of standard error (without its line feed).
  std::string first_err_line() const;
};

struct RunOptions {
  // The child's whole environment. When unset, a minimal one: PATH, plus HOME pointing at a
  // folder that does not exist, so nothing of the machine's own configuration is read.
  std::optional<std::map<std::string, std::string>> env;
  std::string stdin_data;
  std::string cwd;
  bool close_stdout_early = false;  // the reader of standard output goes away at once
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The minimal environment described above, to extend in a test.
std::map<std::string, std::string> base_env();

}  // namespace test_support
