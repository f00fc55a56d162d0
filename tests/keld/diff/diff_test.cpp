// keld diff: two environments fetched one after the other, the text report and the JSON document.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_app/keld_with_app.hpp"

namespace {

using fake_app::KeldWithApp;
using fake_app::Pairs;
using fake_app::Reply;
using ::testing::HasSubstr;

// This header opens every dev-versus-prod run for project "p". It goes to standard output in the
// text report and to standard error when JSON is chosen.
const std::string kHeader =
    "\x1b[36m📊\x1b[0m Comparing environments: \x1b[33mdev\x1b[0m vs \x1b[33mprod\x1b[0m\n"
    "   Project: p\n\n";

// SHARED appears twice, and the later value "Prod-value" is the one kept. Dev therefore has 4
// distinct keys: a, B, SHARED and DEV_ONLY.
const Pairs kDev = {{"a", "1"}, {"B", "same"}, {"SHARED", "dev-value"}, {"DEV_ONLY", "d"},
                    {"SHARED", "Prod-value"}};
// Prod has 5 keys. "a" and "B" match dev, and SHARED differs from dev's kept value only in letter
// case.
const Pairs kProd = {{"B", "same"}, {"SHARED", "prod-value"}, {"a", "1"}, {"PROD_ONLY", "p"},
                     {"Z", "z"}};

class DiffTest : public ::testing::Test {
 protected:
  // Scripts the fake app's two replies in order, so env1 is answered by the first request and env2
  // by the second. It then runs diff for dev and prod of project "p" with any extra arguments
  // appended.
  test_support::RunResult diff(const Pairs& env1, const Pairs& env2,
                               std::vector<std::string> extra = {}) {
    k.app().script({Reply::secrets(env1), Reply::secrets(env2)});
    std::vector<std::string> args = {"diff", "-p", "p", "-e", "dev", "-e", "prod"};
    args.insert(args.end(), extra.begin(), extra.end());
    return k.keld(args);
  }
  // A fresh runner and fake app are created for each test, so scripts and recorded requests do not
  // carry over between tests.
  KeldWithApp k;
};

TEST_F(DiffTest, AsksForEachEnvironmentInTurn) {
  diff({}, {});
  // Each request is the token line followed by a one-line GetSecretsByBranch JSON request. Dev is
  // fetched before prod, matching the order of the "-e" flags.
  EXPECT_EQ(k.app().requests(),
            (std::vector<std::string>{
                "secret-token\n{\"GetSecretsByBranch\":{\"project_id\":\"p\",\"branch_name\":\"dev\"}}\n",
                "secret-token\n{\"GetSecretsByBranch\":{\"project_id\":\"p\",\"branch_name\":\"prod\"}}\n"}));
}

TEST_F(DiffTest, TextReport) {
  auto r = diff(kDev, kProd);
  EXPECT_EQ(r.status, 0);
  // Traced from the data: only dev has DEV_ONLY (1), only prod has PROD_ONLY and Z (2), SHARED
  // differs (1), and a and B match (2). Keys in each list are in byte order, so PROD_ONLY comes
  // before Z.
  EXPECT_EQ(r.out, kHeader +
                       "\x1b[31m─── Only in dev (1) ───\x1b[0m\n  \x1b[31m- DEV_ONLY\x1b[0m\n\n"
                       "\x1b[32m─── Only in prod (2) ───\x1b[0m\n  \x1b[32m+ PROD_ONLY\x1b[0m\n"
                       "  \x1b[32m+ Z\x1b[0m\n\n"
                       "\x1b[33m─── Different values (1) ───\x1b[0m\n  \x1b[33m~ SHARED\x1b[0m\n\n"
                       "\x1b[36m─── Summary ───\x1b[0m\n  4 secrets in dev\n  5 secrets in prod\n"
                       "  \x1b[31m1\x1b[0m only in dev\n  \x1b[32m2\x1b[0m only in prod\n"
                       "  \x1b[33m1\x1b[0m with different values\n  2 with same values\n");
  // Without --show-values, only keys are listed and no values appear.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("prod-value")));
}

TEST_F(DiffTest, TextReportWithValues) {
  auto r = diff(kDev, kProd, {"--show-values"});
  EXPECT_THAT(r.out, HasSubstr("  \x1b[31m- DEV_ONLY\x1b[0m = d\n"));
  EXPECT_THAT(r.out, HasSubstr("  \x1b[32m+ Z\x1b[0m = z\n"));
  // Values differing only in letter case are different; the later duplicate counts.
  EXPECT_THAT(r.out, HasSubstr("  \x1b[33m~ SHARED\x1b[0m\n    \x1b[31mdev = Prod-value\x1b[0m\n"
                               "    \x1b[32mprod = prod-value\x1b[0m\n"));
}

// Keys and values from the application are shown with their control characters escaped: a key
// could otherwise clear the screen or retitle the terminal.
TEST_F(DiffTest, TextReportEscapesControlCharacters) {
  // The keys carry ESC sequences and a carriage return, and a value carries BEL. SHARED-like key
  // "S\x1b]0;t" appears in both environments with different values, so it lands in the
  // different-values list.
  auto r = diff({{"K\x1b[2J", "v\x07"}, {"S\x1b]0;t", "1"}}, {{"P\r", "x"}, {"S\x1b]0;t", "2"}},
                {"--show-values"});
  EXPECT_EQ(r.status, 0);
  // Controls from the application are written as \xNN text, such as ESC as \x1B and CR as \x0D.
  // keld's own colour codes around them stay raw.
  EXPECT_THAT(r.out, HasSubstr("  \x1b[31m- K\\x1B[2J\x1b[0m = v\\x07\n"));
  EXPECT_THAT(r.out, HasSubstr("  \x1b[32m+ P\\x0D\x1b[0m = x\n"));
  EXPECT_THAT(r.out, HasSubstr("  \x1b[33m~ S\\x1B]0;t\x1b[0m\n"));
  // No raw BEL or carriage return may remain anywhere in the output.
  EXPECT_EQ(r.out.find('\a'), std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST_F(DiffTest, IdenticalEnvironments) {
  // The count is of distinct keys, so kDev against itself reports 4, not the 5 pairs it holds.
  EXPECT_EQ(diff({}, {}).out, kHeader + "\x1b[32m✓\x1b[0m Environments are identical (0 secrets)\n");
  EXPECT_EQ(diff(kDev, kDev).out, kHeader + "\x1b[32m✓\x1b[0m Environments are identical (4 secrets)\n");
}

TEST_F(DiffTest, JsonDocument) {
  auto r = diff(kDev, kProd, {"--format", "json", "--show-values"});
  ASSERT_EQ(r.status, 0);
  // Standard output is the document alone, ready for a JSON reader; the header goes to standard
  // error.
  EXPECT_EQ(r.err, kHeader);
  const std::string json_text = r.out;
  auto doc = nlohmann::json::parse(json_text);
  // The lists are in byte order, so "B" comes before "a" in same_values. env1_value comes from
  // dev's later duplicate.
  EXPECT_EQ(doc, nlohmann::json::parse(R"({
    "different_values": [{"env1_value": "Prod-value", "env2_value": "prod-value", "key": "SHARED"}],
    "env1": "dev", "env2": "prod", "only_in_env1": ["DEV_ONLY"], "only_in_env2": ["PROD_ONLY", "Z"],
    "project": "p", "same_values": ["B", "a"],
    "summary": {"different": 1, "only_in_env1": 1, "only_in_env2": 2, "same": 2,
                "total_env1": 4, "total_env2": 5}})"));
  // Pretty, two blanks per level, members in byte order, one final line feed.
  EXPECT_EQ(json_text, doc.dump(2) + "\n");
  EXPECT_THAT(json_text, HasSubstr("\n  \"different_values\": [\n    {\n      \"env1_value\""));

  r = diff(kDev, kDev, {"--format", "json"});
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["different_values"], nlohmann::json::array());
  // Offset 4 follows "{", a line feed and two spaces, so different_values is the first member and
  // is written as an empty array on one line.
  EXPECT_EQ(r.out.find("\"different_values\": []"), 4u);
  // Without --show-values no value appears.
  r = diff(kDev, kProd, {"--format", "json"});
  // Neither env1_value nor env2_value appears, so the document holds no values at all.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("value\"")));
}

// The argument checks run before the connection info is read or any request is sent. Each case
// exits with 1, leaves standard output empty, and prints the message with the expected usage line.
TEST_F(DiffTest, RefusalsComeBeforeAnyConnection) {
  const std::string usage = "\nUsage: keld diff --project <PROJECT> --env dev --env prod\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The environment count is checked before the project, so three "-e" flags without a project
  // report the count error.
  std::vector<Case> cases = {
      {{"diff", "-p", "p", "-e", "dev"},
       "\x1b[31m✗\x1b[0m Exactly two environments required for comparison" + usage},
      {{"diff", "-e", "a", "-e", "b", "-e", "c"},
       "\x1b[31m✗\x1b[0m Exactly two environments required for comparison" + usage},
      {{"diff", "-e", "a", "-e", "b"}, "\x1b[31m✗\x1b[0m Project is required for environment diff" + usage},
  };
  for (const auto& c : cases) {
    auto r = k.keld(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(k.app().requests().empty());
}

TEST_F(DiffTest, NotRunningMessageIsTheShortOne) {
  // Removing the connection info file is enough for keld to treat the app as not running. The
  // header is already on standard output by then.
  std::filesystem::remove(fake_app::connection_info_path(k.app_data()));
  auto r = k.keld({"diff", "-p", "p", "-e", "dev", "-e", "prod"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kHeader);
  EXPECT_EQ(r.err, "\x1b[31m✗\x1b[0m Keldris app is not running.\n\nTo use the CLI:\n"
                   "1. Launch the Keldris desktop app\n2. Unlock your vault\n3. Try this command again\n");
}

TEST_F(DiffTest, SecondFetchFailing) {
  // The first fetch succeeds and the second returns an error, so only the header and the app's
  // error message appear. No partial report is printed.
  k.app().script({Reply::secrets(kDev), Reply::error("no env prod")});
  auto r = k.keld({"diff", "-p", "p", "-e", "dev", "-e", "prod"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kHeader);
  EXPECT_EQ(r.err, "\x1b[31m✗\x1b[0m Error from Keldris: no env prod\n");
}

}  // namespace
