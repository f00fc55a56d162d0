// keld doctor as a real process over a temporary app-data folder and working folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/checks_fixture.hpp"
#include "support/fake_app/fake_app.hpp"

namespace {

using ::testing::HasSubstr;
using checks_test::ChecksFixture;
using checks_test::expect_ordered_json;
using checks_test::kFail;
using checks_test::kOk;

// Builds the expected heading box through the shared fixture helper for the "Keldris Doctor"
// title.
std::string doctor_box() { return checks_test::expected_box(50, 14, "Keldris Doctor"); }

class Doctor : public ChecksFixture {
 protected:
  // The agent socket path that doctor is expected to report, inside the app-data folder.
  std::string socket() const { return app_folder_text() + "/ssh-agent.sock"; }

  // Runs doctor with JSON output and parses it. The status is checked here, so every caller also
  // checks that the run succeeded.
  nlohmann::json sections() const {
    const auto r = keld({"doctor", "--format", "json"});
    EXPECT_EQ(r.status, 0);
    return nlohmann::json::parse(r.out);
  }
};

// Only an empty database file exists, so it reports as 0.00 MB. Failed sections still leave the
// exit status at 0 and standard error empty.
TEST_F(Doctor, TextReportWithTheAppNotRunningStillEndsWithZero) {
  write_app_file("keldris.db", "");
  const auto r = keld({"doctor"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, doctor_box() + "\n" +
                       "  " + kFail + "App Connection: Desktop app not running\n"
                       "    Connection info file not found\n"
                       "  " + kOk + "Database: Accessible (0.00 MB)\n"
                       "    Path: " + app_folder_text() + "/keldris.db\n"
                       "  " + kFail + "SSH Agent: Not running\n"
                       "    Socket: " + socket() + "\n"
                       "    SSH_AUTH_SOCK not set\n"
                       "  " + kOk + "Configuration: Valid\n"
                       "    Config directory: " + app_folder_text() + "\n"
                       "  " + kOk + "System: OK\n"
                       "    Platform: Linux\n"
                       "    Working directory: " + cwd() + "\n"
                       "\n"
                       "  \x1b[33mSome checks failed.\x1b[0m Review the issues above.\n");
}

// doctor diagnoses whatever it finds, a number no double holds included, and ends with 0.
TEST_F(Doctor, ANumberOutOfRangeIsDiagnosedNotFatal) {
  // Both numbers are too large for a double. The JSON reader's range error is shown in the App
  // Connection section, and the run still exits with 0.
  for (const std::string& number : {std::string("1e999"), std::string(400, '9')}) {
    fake_app::write_connection_info(config.path(), "{\"port\":" + number + ",\"token\":\"t\"}");
    const auto r = keld({"doctor"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(kFail + "App Connection: Invalid connection info\n"
                                 "    number out of range at line 1 column "));
  }
}

TEST_F(Doctor, AllSectionsHealthyWithTheAppListening) {
  // 1,572,864 bytes is 1.5 × 1,048,576, so it reports as "1.50 MB".
  write_app_file("keldris.db", std::string(1'572'864, 'x'));
  // The fake app stays alive for the rest of the test, and its port is the one named in the
  // Connected message.
  fake_app::FakeApp app(config.path());
  env["SSH_AUTH_SOCK"] = "/elsewhere";  // a detail only: the section stays healthy
  const auto r = keld({"doctor"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("  " + kOk + "App Connection: Connected (port " +
                               std::to_string(app.port()) + ")\n  " + kOk + "Database: Accessible (1.50 MB)\n"));
  EXPECT_THAT(r.out, HasSubstr("  " + kOk + "SSH Agent: Running\n    Socket: " + socket() +
                               "\n    SSH_AUTH_SOCK points elsewhere: /elsewhere\n"));
  EXPECT_THAT(r.out, ::testing::EndsWith(
      "\n\n  \x1b[32mAll checks passed!\x1b[0m Your Keldris installation is healthy.\n"));
}

TEST_F(Doctor, JsonIsFiveSortedSectionsInFixedOrderEvenWhenAllFail) {
  // With XDG_CONFIG_HOME removed and a relative HOME, the sections are aimed at failure. The array
  // still has five sections in fixed order, and the status stays 0.
  env.erase("XDG_CONFIG_HOME");
  env["HOME"] = "relative";
  const auto r = keld({"doctor", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  expect_ordered_json(r.out);
  const auto report = nlohmann::json::parse(r.out);
  ASSERT_TRUE(report.is_array());
  ASSERT_EQ(report.size(), 5u);
  const char* titles[] = {"App Connection", "Database", "SSH Agent", "Configuration", "System"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(report[i].at("check"), titles[i]);
    // Each section has exactly four members. The StartsWith check below shows "check" before
    // "details", in byte order.
    EXPECT_EQ(report[i].size(), 4u);
  }
  EXPECT_EQ(report[2].at("healthy"), false);
  EXPECT_EQ(report[2].at("message"), "Not running");
  EXPECT_THAT(r.out, ::testing::StartsWith("[\n  {\n    \"check\": \"App Connection\",\n    \"details\": [],\n"));
}

TEST_F(Doctor, SshAgentSectionComparesSshAuthSockExactly) {
  struct Case {
    std::optional<std::string> value;
    std::string detail;
  };
  std::string other_case = socket();
  // Nine characters are replaced, the length of "ssh-agent". Because the comparison is exact, a
  // path that differs only in letter case counts as elsewhere.
  other_case.replace(other_case.find("ssh-agent"), 9, "SSH-AGENT");
  // An empty value counts as set and so points elsewhere. A value that is not valid UTF-8 is
  // reported the same as an absent variable.
  const std::vector<Case> cases = {
      {socket(), "SSH_AUTH_SOCK correctly configured"},
      {other_case, "SSH_AUTH_SOCK points elsewhere: " + other_case},
      {"/run/user/1000/agent", "SSH_AUTH_SOCK points elsewhere: /run/user/1000/agent"},
      {"", "SSH_AUTH_SOCK points elsewhere: "},
      {"/tmp/\xff", "SSH_AUTH_SOCK not set"},
      {std::nullopt, "SSH_AUTH_SOCK not set"},
  };
  for (const auto& c : cases) {
    // The variable is erased before each case, so a value from the previous case cannot leak into
    // the absent case.
    env.erase("SSH_AUTH_SOCK");
    if (c.value) env["SSH_AUTH_SOCK"] = *c.value;
    const auto ssh = sections()[2];
    EXPECT_EQ(ssh.at("details"), nlohmann::json({"Socket: " + socket(), c.detail}));
  }
}

TEST_F(Doctor, SshAgentCountsAsRunningWhenConnectionInfoExists) {
  // Running is judged only by whether the connection info file exists. Content that is not even
  // JSON still counts as running.
  write_app_file("connection_info.json", "not even json");
  const auto ssh = sections()[2];
  EXPECT_EQ(ssh.at("healthy"), true);
  EXPECT_EQ(ssh.at("message"), "Running");
}

}  // namespace
