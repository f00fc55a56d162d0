// What the demonstration commands echo of their arguments (names, keys, projects, paths) is shown
// with its controls escaped, and so is a command-line error that quotes a word.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keldplus/demo/run_case.hpp"
#include "support/raw_controls.hpp"

namespace demo_test {
namespace {

TEST(KeldplusEchoes, ArgumentsAreShownWithTheirControlsEscaped) {
  const std::string c(test_support::kEveryControl);
  const std::string shown =
      "\\x1B[2J\\x1B]0;t\\x07\\x85\\x9B\\x7F\\u061C\\u200E\\u200F\\u202A\\u202B"
      "\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069";
  const std::vector<Case> cases = {
      {{"config", "set", "k" + c, "v" + c}, "Setting k" + shown + " = v" + shown + "\n"},
      {{"config", "get", "k" + c}, " k" + shown + " = (not set)\n"},
      {{"secret", "get", "-p", "p" + c, "-e", "e" + c, "k" + c},
       "secret 'k" + shown + "' from 'p" + shown + "/e" + shown + "'\n"},
      {{"secret", "set", "-p", "p", "-e", "e", "k" + c, "--stdin"},
       "Secret 'k" + shown + "' set successfully\n",
       "",
       0,
       "v\n"},
      {{"secret", "delete", "-p", "p", "-e", "e" + c, "k", "--yes"},
       "deleted from 'p/e" + shown + "'\n"},
      {{"secret", "list", "-p", "p" + c}, "Secrets for Project: p" + shown},
      {{"env", "create", "-p", "p", "-n", "n" + c, "-f", "f" + c},
       "  Name: n" + shown + "\n  File: f" + shown + "\n"},
      {{"env", "delete", "-p", "p" + c, "e", "--yes"}, "deleted from 'p" + shown + "'\n"},
      {{"env", "list", "-p", "p" + c}, "Environment Files for: p" + shown},
      {{"password", "create", "-n", "n", "-u", "u" + c, "--url", "l", "-p", "pw"},
       "  Username: u" + shown + "\n"},
      {{"password", "update", "i" + c, "--name", "n"},
       "Updating password entry 'i" + shown + "'...\n"},
      {{"password", "generate", "-n", "n" + c}, "Generated password for 'n" + shown + "'\n"},
      {{"diff", "-p", "p", "-e", "a" + c, "b"}, "Comparing: a" + shown + " vs b\n"},
      {{"scan", "--path", "x" + c}, "  Path: x" + shown + "\n"},
      {{"config", "nosuch" + c}, "", "error: unrecognized subcommand 'nosuch" + shown + "'\n", 2},
  };
  for (const auto& c : cases) {
    const auto r = run(c);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_THAT(test_support::raw_controls(r.out + r.err), ::testing::IsEmpty()) << what;
    EXPECT_THAT(r.out, ::testing::HasSubstr(c.out)) << what;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.err)) << what;
  }
}

}  // namespace
}  // namespace demo_test
