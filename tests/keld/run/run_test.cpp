// keld run as a real process: the child gets the secrets, the console and its own exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/fake_app/keld_with_app.hpp"

namespace {

using fake_app::KeldWithApp;
using fake_app::Reply;
using ::testing::HasSubstr;

const std::string kLoaded = "\x1b[32m✓\x1b[0m Loaded ";

class RunTest : public ::testing::Test {
 protected:
  KeldWithApp k;
};

TEST_F(RunTest, PassesOnTheChildsExitStatus) {
  k.app().script({Reply::secrets({{"A", "1"}})});
  auto r = k.keld({"run", "-p", "my-api", "--", "sh", "-c", "echo child; exit 7"});
  EXPECT_EQ(r.status, 7);
  // The Loaded line is flushed before the child writes to the same stream.
  EXPECT_EQ(r.out, kLoaded + "1 secrets from project 'my-api'\n\nchild\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(k.app().requests(),
            std::vector<std::string>{"secret-token\n{\"GetSecrets\":{\"project_id\":\"my-api\"}}\n"});
}

TEST_F(RunTest, ChildSeesEverySecretExactly) {
  fake_app::Pairs secrets = {{"PLAIN", "value"},
                             {"SPACES", "  leading and trailing  "},
                             {"QUOTES", "it's \"quoted\" \\ back"},
                             {"MULTI", "line one\nline two\r\n"},
                             {"UNICODE", "naïve ☃ 日本"},
                             {"EMPTY", ""},
                             {"DUP", "first"},
                             {"DUP", "second"},
                             {"HOME", "/overridden/home"}};
  k.app().script({Reply::secrets(secrets)});
  // The child dumps its environment as NUL-separated entries; python reads it independently.
  auto r = k.keld({"run", "-p", "p", "--", "python3", "-c",
                   "import os,sys,json; sys.stdout.write(json.dumps(dict(os.environ)))"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto json_start = r.out.find('{');
  ASSERT_NE(json_start, std::string::npos);
  auto env = nlohmann::json::parse(r.out.substr(json_start));
  EXPECT_EQ(env["PLAIN"], "value");
  EXPECT_EQ(env["SPACES"], "  leading and trailing  ");
  EXPECT_EQ(env["QUOTES"], "it's \"quoted\" \\ back");
  EXPECT_EQ(env["MULTI"], "line one\nline two\r\n");
  EXPECT_EQ(env["UNICODE"], "naïve ☃ 日本");
  EXPECT_EQ(env["EMPTY"], "");
  EXPECT_EQ(env["DUP"], "second");
  EXPECT_EQ(env["HOME"], "/overridden/home");
  // Inherited variables that no secret names pass unchanged.
  EXPECT_EQ(env["XDG_CONFIG_HOME"], k.app_data().string());
  EXPECT_THAT(r.out, HasSubstr("Loaded 9 secrets"));
}

TEST_F(RunTest, NoSecretsStillRunsTheChild) {
  auto r = k.keld({"run", "-p", "empty", "--", "sh", "-c", "exit 0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kLoaded + "0 secrets from project 'empty'\n\n");
}

TEST_F(RunTest, ArgumentsReachTheChildUnchanged) {
  auto r = k.keld({"run", "-p", "p", "--", "printf", "[%s]", "a b", "*", "$HOME", "", "--x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, ::testing::EndsWith("\n\n[a b][*][$HOME][][--x]"));
}

TEST_F(RunTest, SecretPathIsSearchedForTheProgram) {
  auto tools = k.dir().path() / "tools";
  std::filesystem::create_directories(tools);
  std::ofstream(tools / "only-here") << "#!/bin/sh\necho found \"$1\"\n";
  ::chmod((tools / "only-here").c_str(), 0755);
  k.app().script({Reply::secrets({{"PATH", tools.string() + ":/usr/bin:/bin"}})});
  auto r = k.keld({"run", "-p", "p", "--", "only-here", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith("found x\n"));
}

TEST_F(RunTest, MissingProgramIsAFatalStopAfterTheLoadedLine) {
  auto r = k.keld({"run", "-p", "p", "--", "keld-no-such-program"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, kLoaded + "0 secrets from project 'p'\n\n");
  EXPECT_EQ(r.err, "fatal error: Failed to execute command: No such file or directory (os error 2)\n");
}

TEST_F(RunTest, UnusableSecretNamesStopBeforeAnythingRuns) {
  for (const std::string& key : {std::string("A=B"), std::string("")}) {
    k.app().script({Reply::secrets({{key, "v"}})});
    auto r = k.keld({"run", "-p", "p", "--", "sh", "-c", "echo ran"});
    EXPECT_EQ(r.status, 101) << key;
    EXPECT_THAT(r.err, HasSubstr("Failed to execute command: invalid environment variable name"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("ran")));
  }
}

TEST_F(RunTest, ChildKilledBySignal) {
  auto r = k.keld({"run", "-p", "p", "--", "sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(r.status, 128 + 15);
}

TEST_F(RunTest, InterruptGoesToTheChildNotToKeld) {
  // A Ctrl-C reaches every process on the terminal; keld keeps waiting and passes the child's
  // own answer on.
  auto r = k.keld({"run", "-p", "p", "--", "sh", "-c",
                   "trap 'exit 5' INT; kill -INT $PPID; kill -INT $$; sleep 5; exit 9"});
  EXPECT_EQ(r.status, 5);
}

TEST_F(RunTest, EmptyCommandIsAUsageError) {
  auto r = k.keld({"run", "-p", "p", "--"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(k.app().requests().empty());
}

}  // namespace
