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
  // The child's whole environment. When unset, a minimal one (base_env()).
  std::optional<std::map<std::string, std::string>> env;
  std::string stdin_data;
  std::string cwd;
  bool close_stdout_early = false;  // the reader of standard output goes away at once
};

// Runs the program to its end. A sanitizer report on its standard error fails the running test.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The minimal environment, to extend in a test: PATH, plus HOME pointing at a folder that does
// not exist, so nothing of the machine's own configuration is read. TSAN_OPTIONS is passed on
// when this run has it, so that a child built with ThreadSanitizer stops as the test would.
std::map<std::string, std::string> base_env();

// Whether standard error holds the report of a sanitizer (thread, address, leak or undefined
// behaviour): a child process's report fails the test even where its output is not compared.
bool has_sanitizer_report(const std::string& err);

}  // namespace test_support
