// What keld's messages echo (keys, project and environment names, paths, words of the command
// line) is shown with its controls escaped, whichever command prints it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_app/keld_with_app.hpp"
#include "support/raw_controls.hpp"

namespace {

using fake_app::Reply;

// Each case makes a different command echo text carrying controls. The combined output must hold
// no raw control, and it must contain the escaped form expected for that command's message.
TEST(KeldEchoes, EchoedTextIsShownWithItsControlsEscaped) {
  fake_app::KeldWithApp k;
  const std::string c(test_support::kEveryControl);
  // The escaped form expected for the controls in c, as it appears in most messages.
  const std::string shown =
      "\\x1B[2J\\x1B]0;t\\x07\\x85\\x9B\\x7F\\u061C\\u200E\\u200F\\u202A\\u202B"
      "\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069";
  // A config folder whose name ends with the controls. It is passed as XDG_CONFIG_HOME in an ssh
  // status case so that the socket path echoes it.
  const std::string elsewhere = (k.dir().path() / ("cfg" + c)).string();
  struct Case {
    std::vector<std::string> args;
    std::vector<Reply> replies;
    int status;
    std::string shown;
    std::map<std::string, std::string> env = {};
  };
  const std::vector<Case> cases = {
      {{"export", "-p", "p"},
       {Reply::secrets({{"K\u202E\n" + c, "v"}})},
       1,
       "Secret key \"K\\u202E\\n\\u001b[2J\\u001b]0;t\\u0007\\x85\\x9B\\x7F" +
           shown.substr(shown.find("\\u061C")) + "\" cannot be written in env format\n"},
      {{"run", "-p", "p" + c, "--", "true"},
       {Reply::secrets({{"A", "1"}})},
       0,
       "Loaded 1 secrets from project 'p" + shown + "'\n"},
      {{"diff", "-p", "p" + c, "--env", "a" + c, "--env", "b"},
       {Reply::secrets({{"A", "1"}}), Reply::secrets({{"A", "2"}})},
       0,
       "   Project: p" + shown + "\n"},
      {{"diff", "-p", "p", "--env", "a" + c, "--env", "b"},
       {Reply::secrets({{"A", "1"}}), Reply::secrets({{"B", "2"}})},
       0,
       "secrets in a" + shown + "\n"},
      {{"mcp", "--token", "kldr_agt_0123456789", "--db-path", "/nowhere/d" + c},
       {},
       1,
       "Database not found: /nowhere/d" + shown + "\n"},
      {{"ssh", "status"},
       {},
       0,
       "cfg" + shown + "/com.keldris.app/ssh-agent.sock",
       {{"XDG_CONFIG_HOME", elsewhere}, {"SSH_AUTH_SOCK", "/s" + c}}},
      {{"ssh", "status"}, {}, 0, "Current: /s" + shown + "\n", {{"SSH_AUTH_SOCK", "/s" + c}}},
      {{"nosuch" + c}, {}, 2, "error: unrecognized subcommand 'nosuch" + shown + "'\n"},
  };
  for (const auto& kase : cases) {
    // Each case installs its own replies. Cases with an empty list script no replies.
    k.app().script(kase.replies);
    const auto r = k.keld(kase.args, kase.env);
    const std::string what = ::testing::PrintToString(kase.args);
    EXPECT_EQ(r.status, kase.status) << what << ::testing::PrintToString(r.err);
    // raw_controls must find nothing in standard output and standard error together. This holds
    // whichever stream carries the message.
    EXPECT_THAT(test_support::raw_controls(r.out + r.err), ::testing::IsEmpty()) << what;
    EXPECT_THAT(r.out + r.err, ::testing::HasSubstr(kase.shown)) << what;
  }
}

}  // namespace
