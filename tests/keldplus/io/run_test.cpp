// keldplus run: the secrets reach the child's environment, the child's status comes back.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "keldplus/io/keldplus_with_app.hpp"

namespace {

using fake_app::Reply;
using keldplus_test::KeldplusWithApp;
using keldplus_test::plain;

// "kldr_agt_" is 9 characters, so the token is 32 characters in all. The "short token" case below
// takes 31 of them, one too few.
const std::string kToken = "kldr_agt_" + std::string(23, 'x');

TEST(KeldplusRun, ChildGetsTheSecretsAndItsArgumentsUnchanged) {
  KeldplusWithApp k;
  // The HOME secret must replace the inherited HOME in the child. API appears twice, and the
  // expected output shows the later value "two words" reaching the child.
  k.app().script({Reply::secrets({{"HOME", "/from-secret"}, {"API", "1"}, {"API", "two words"}})});
  // The words after "--" go to the child unchanged. This includes "-x", which looks like an
  // option, and "a b", which stays one argument; the inner sh receives them as $1 and $2.
  auto r = k.keldplus({"run", "-p", "my-api", "--", "sh", "-c", "printf '%s|%s|%s|%s' \"$API\" \"$HOME\" \"$1\" \"$2\"",
                       "sh", "-x", "a b"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both notes count all 3 pairs, duplicates included. The blank line after the "Loaded" note
  // comes before the child's output.
  EXPECT_EQ(plain(r.out),
            "✓ Fetched 3 secrets from project 'my-api'\n"
            "✓ Loaded 3 secrets from project 'my-api'\n\n"
            "two words|/from-secret|-x|a b");
  EXPECT_EQ(k.app().requests(), std::vector<std::string>{keldplus_test::request_for("my-api")});
}

TEST(KeldplusRun, StatusOfTheChild) {
  KeldplusWithApp k;
  struct Case {
    std::string script;
    int status;
  };
  // "kill -TERM $$" makes the shell end itself by signal 15. keldplus reports that as 128 + 15 =
  // 143, the shell's convention for a death by signal.
  for (const Case& c : std::vector<Case>{{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + 15}}) {
    auto r = k.keldplus({"run", "-p", "p", "--", "sh", "-c", c.script});
    EXPECT_EQ(r.status, c.status) << c.script;
  }
}

// A fetch that failed starts nothing: the program would run without its secrets, and its status
// 0 would pass the failure off as success. keldplus ends 1 with the failure lines alone, as keld
// run does. The token path with a token of the agent-token form is no failure: it announces the
// fetch, yields no secrets and runs the program.
TEST(KeldplusRun, AFailedFetchStartsNothingAndEndsOne) {
  // app_up false means no fake application listens at all. A nullopt reply means nothing is
  // scripted. An empty err means only the "✗ " start of standard error is checked, not the
  // wording.
  struct Case {
    std::string name;
    bool app_up;
    std::optional<Reply> reply;
    std::map<std::string, std::string> env;
    std::vector<std::string> extra;
    std::string err;
  };
  const std::string not_running =
      "⚠ Keldris desktop app is not running\n   Please start the desktop app to use this feature\n";
  const std::vector<Case> cases = {
      {"app down", false, std::nullopt, {}, {}, not_running},
      {"error reply", true, Reply::error("locked"), {}, {}, "✗ Desktop app error: locked\n"},
      {"hangs up",
       true,
       Reply::close_after_request(),
       {},
       {},
       "✗ Failed to communicate with desktop app: Connection closed\n"},
      {"closes at once", true, Reply::close_at_once(), {}, {}, ""},
      {"garbage", true, Reply::raw("not json at all\n"), {}, {}, ""},
      {"unknown reply", true, Reply::raw("{\"Projects\":[]}\n"), {}, {}, ""},
      {"agent share without a token",
       true,
       std::nullopt,
       {},
       {"--agent-share"},
       "✗ Agent token required. Set KELDRIS_TOKEN environment variable\n"},
      {"short token",
       true,
       std::nullopt,
       {{"KELDRIS_TOKEN", kToken.substr(0, 31)}},
       {},
       "✗ Invalid or expired agent token\n"},
      {"wrong prefix",
       true,
       std::nullopt,
       {{"KELDRIS_TOKEN", "kldr_xxx_" + std::string(23, 'x')}},
       {},
       "✗ Invalid or expired agent token\n"},
      {"empty token", true, std::nullopt, {}, {"-t", ""}, "✗ Invalid or expired agent token\n"},
  };
  // Each case gets a fresh KeldplusWithApp. The child would create "started", so the file's
  // absence shows the child never ran.
  for (const auto& c : cases) {
    KeldplusWithApp k(c.app_up);
    if (c.reply) k.app().script({*c.reply});
    std::vector<std::string> args = {"run", "-p", "p"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    for (const char* w : {"--", "sh", "-c", "touch started; echo ran"}) args.push_back(w);
    auto r = k.keldplus(args, c.env);
    // Every case must end with status 1 and an empty standard output, whether the failure came
    // from the link, the reply or the token check.
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_FALSE(std::filesystem::exists(k.dir().path() / "started")) << c.name;
    if (!c.err.empty()) {
      EXPECT_EQ(plain(r.err), c.err) << c.name;
    } else {
      EXPECT_TRUE(plain(r.err).starts_with("✗ ")) << c.name << ": " << r.err;
    }
  }
}

// Both ways of giving a valid token must run the child, pass its status 3 back, print no error and
// send no request to the application.
TEST(KeldplusRun, AValidTokenRunsTheProgramWithNoSecretsAndAsksNoApp) {
  KeldplusWithApp k;
  // From KELDRIS_TOKEN, and from the option: both take the Agent Share path.
  const std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> ways = {
      {{}, {{"KELDRIS_TOKEN", kToken}}},
      {{"--agent-share", "-t", kToken}, {}},
  };
  for (const auto& [extra, env] : ways) {
    // Removed before each way, so the second check is not satisfied by the file the first way
    // left.
    std::filesystem::remove(k.dir().path() / "started");
    std::vector<std::string> args = {"run", "-p", "p"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* w : {"--", "sh", "-c", "touch started; exit 3"}) args.push_back(w);
    auto r = k.keldplus(args, env);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(plain(r.out),
              "ℹ Fetching secrets from Agent Share for project 'p'...\n"
              "✓ Loaded 0 secrets from project 'p'\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(k.dir().path() / "started"));
  }
  // Checked once after both ways: neither sent any request to the application.
  EXPECT_TRUE(k.app().requests().empty());
}

// When the program cannot be started, the status is 101 with a "fatal error:" line. The fetch and
// load notes have already been printed by then.
TEST(KeldplusRun, AProgramThatCannotStartIsAFatalStop) {
  KeldplusWithApp k;
  auto r = k.keldplus({"run", "-p", "p", "--", "no-such-program-here"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(plain(r.out), "✓ Fetched 0 secrets from project 'p'\n✓ Loaded 0 secrets from project 'p'\n\n");
  EXPECT_TRUE(r.err.starts_with("fatal error: Failed to execute command: ")) << r.err;
}

}  // namespace
