// keldplus run: the secrets reach the child's environment, the child's status comes back.

#include <gtest/gtest.h>

#include "keldplus/io/keldplus_with_app.hpp"

namespace {

using fake_app::Reply;
using keldplus_test::KeldplusWithApp;
using keldplus_test::plain;

const std::string kToken = "kldr_agt_" + std::string(23, 'x');

TEST(KeldplusRun, ChildGetsTheSecretsAndItsArgumentsUnchanged) {
  KeldplusWithApp k;
  k.app().script({Reply::secrets({{"HOME", "/from-secret"}, {"API", "1"}, {"API", "two words"}})});
  auto r = k.keldplus({"run", "-p", "my-api", "--", "sh", "-c", "printf '%s|%s|%s|%s' \"$API\" \"$HOME\" \"$1\" \"$2\"",
                       "sh", "-x", "a b"});
  EXPECT_EQ(r.status, 0) << r.err;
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
  for (const Case& c : std::vector<Case>{{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + 15}}) {
    auto r = k.keldplus({"run", "-p", "p", "--", "sh", "-c", c.script});
    EXPECT_EQ(r.status, c.status) << c.script;
  }
}

TEST(KeldplusRun, WithoutTheAppTheChildStartsWithNoSecrets) {
  KeldplusWithApp k(/*app_up=*/false);
  auto r = k.keldplus({"run", "-p", "p", "--", "sh", "-c", "echo ran"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(plain(r.out), "✓ Loaded 0 secrets from project 'p'\n\nran\n");
  EXPECT_EQ(plain(r.err), "⚠ Keldris desktop app is not running\n   Please start the desktop app to use this feature\n");
}

TEST(KeldplusRun, TheTokenPathAsksNoApp) {
  KeldplusWithApp k;
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> extra;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{{"KELDRIS_TOKEN", kToken}}, {}, "ℹ Fetching secrets from Agent Share for project 'p'...\n", ""},
      {{{"KELDRIS_TOKEN", kToken.substr(0, 31)}}, {}, "", "✗ Invalid or expired agent token\n"},
      {{}, {"--agent-share"}, "", "✗ Agent token required. Set KELDRIS_TOKEN environment variable\n"},
      {{}, {"-t", ""}, "", "✗ Invalid or expired agent token\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", "-p", "p"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    for (const char* w : {"--", "true"}) args.push_back(w);
    auto r = k.keldplus(args, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(plain(r.out), c.out + "✓ Loaded 0 secrets from project 'p'\n\n");
    EXPECT_EQ(plain(r.err), c.err);
  }
  EXPECT_TRUE(k.app().requests().empty());
}

TEST(KeldplusRun, AProgramThatCannotStartIsAFatalStop) {
  KeldplusWithApp k;
  auto r = k.keldplus({"run", "-p", "p", "--", "no-such-program-here"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(plain(r.out), "✓ Fetched 0 secrets from project 'p'\n✓ Loaded 0 secrets from project 'p'\n\n");
  EXPECT_TRUE(r.err.starts_with("fatal error: Failed to execute command: ")) << r.err;
}

}  // namespace
