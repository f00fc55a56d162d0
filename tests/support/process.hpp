#pragma once
// Runs a program as a child process with a chosen environment and captures what it writes.

#include <sys/types.h>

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

// Runs `script` with /bin/sh, which calls the program as "$0" "$@": a shell's redirections
// (">> log.txt", "3>> log.txt") set up the descriptors the program is handed.
RunResult run_in_shell(const std::string& script, const std::string& program,
                       const std::vector<std::string>& args, const RunOptions& options = {});

// A program started with its standard streams on pipes; the test's ends (-1 where none).
struct StartedProgram {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};
struct StartOptions {
  bool stdin_from_null = false;     // /dev/null instead of a pipe
  bool close_stdout_early = false;  // the only reader of standard output is gone before it starts
  std::string cwd;
};
// Starts argv[0] with `argv` and exactly `env`. The child gets SIGPIPE at its default; this
// process ignores SIGPIPE from then on, so a write to a child that is gone fails instead.
StartedProgram start_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                             const StartOptions& options = {});
// The exit status of a `waitpid` status, or 128 + the signal that ended the process.
int exit_status(int wait_status);
// Waits for `pid` to end; its exit_status.
int wait_for_exit(pid_t pid);

// A program that answers each line written to it with one line (the tests' Python helpers),
// started at construction and ended when the object goes.
class LineProcess {
 public:
  LineProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  // Writes `line` and a line feed, and reads the answer (without its line feed); nothing when
  // the program has gone.
  std::optional<std::string> ask(const std::string& line);
  // Closes its standard input and waits for it to end; what it wrote on standard error.
  std::string stop();

 private:
  StartedProgram started_;
  std::string pending_;  // read, not yet answered
};

// The minimal environment, to extend in a test: PATH, plus HOME pointing at a folder that does
// not exist, so nothing of the machine's own configuration is read. TSAN_OPTIONS is passed on
// when this run has it, so that a child built with ThreadSanitizer stops as the test would.
std::map<std::string, std::string> base_env();

// Whether standard error holds the report of a sanitizer (thread, address, leak or undefined
// behaviour): a child process's report fails the test even where its output is not compared.
bool has_sanitizer_report(const std::string& err);

}  // namespace test_support
