/*
 * Sets up an environment in which git reads no system or global configuration and finds KELD_BIN's
 * folder first on PATH. git and KELD_BIN then run inside the temporary folder, optionally under a
 * data-segment limit set by a Python wrapper.
 */
#include "support/git_repo.hpp"

#include <gtest/gtest.h>

namespace keld_test {

GitRepo::GitRepo(bool init) {
  env = test_support::base_env();
  // Putting KELD_BIN's folder first lets hooks that call the program by name find this build.
  env["PATH"] = std::filesystem::path(KELD_BIN).parent_path().string() + ":" + env["PATH"];
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  env["GIT_CONFIG_GLOBAL"] = "/dev/null";
  // A fixed identity lets commits succeed with no user configuration.
  env["GIT_AUTHOR_NAME"] = env["GIT_COMMITTER_NAME"] = "Test";
  env["GIT_AUTHOR_EMAIL"] = env["GIT_COMMITTER_EMAIL"] = "test@example.invalid";
  if (init) git_ok({"init", "-q", "-b", "main"});
}

test_support::RunResult GitRepo::git(const std::vector<std::string>& args) const {
  return test_support::run_program("/usr/bin/git", args, {.env = env, .cwd = path().string()});
}

void GitRepo::git_ok(const std::vector<std::string>& args) const {
  const auto result = git(args);
  // A fatal assertion here returns only from git_ok; the calling test keeps running and only
  // records the failure.
  ASSERT_EQ(result.status, 0) << "git " << (args.empty() ? "" : args[0]) << ": " << result.err;
}

test_support::RunResult GitRepo::keld(const std::vector<std::string>& args) const {
  return test_support::run_program(KELD_BIN, args, {.env = env, .cwd = path().string()});
}

test_support::RunResult GitRepo::keld_with_data_limit(std::size_t data_limit,
                                                      const std::vector<std::string>& args) const {
  // The Python wrapper sets RLIMIT_DATA on itself and then execs the program, which keeps the
  // limit. sys.argv is ['-c', limit, program, args...].
  const char* limited = R"PY(
import os, resource, sys
limit = int(sys.argv[1])
resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))
os.execv(sys.argv[2], sys.argv[2:])
)PY";
  std::vector<std::string> all = {"-c", limited, std::to_string(data_limit), KELD_BIN};
  all.insert(all.end(), args.begin(), args.end());
  return test_support::run_program(KELD_TEST_PYTHON, all, {.env = env, .cwd = path().string()});
}

std::string strip_colours(std::string text) {
  // Removes each escape sequence from ESC through the next 'm': "\x1b[31mred\x1b[0m" becomes
  // "red". An ESC with no later 'm' removes the rest of the text.
  for (std::size_t pos; (pos = text.find('\x1b')) != std::string::npos;) {
    const auto end = text.find('m', pos);
    text.erase(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
  }
  return text;
}

}  // namespace keld_test
