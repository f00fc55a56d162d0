// Every way the exchange with the desktop application can fail, reached through keld run against
// the fake application: the message, the stream and the status, and that nothing is started.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "support/fake_app/keld_with_app.hpp"

namespace {

using fake_app::KeldWithApp;
using fake_app::Reply;
using ::testing::HasSubstr;

const std::string kNotRunning =
    "\x1b[31m✗\x1b[0m Keldris app is not running.\n\nTo use the CLI:\n"
    "1. Launch the Keldris desktop app\n2. Unlock your vault\n3. Try this command again\n\n"
    "Run 'keld guide' for more help.\n";
const std::string kCannotConnect =
    "\x1b[31m✗\x1b[0m Could not connect to Keldris app.\n\n"
    "Make sure the desktop app is running and unlocked.\n";

const std::vector<std::string> kRun = {"run", "-p", "my-api", "--", "sh", "-c", "echo started"};

struct ReplyCase {
  std::string name;
  Reply reply;
  int status;
  std::string err;
};

TEST(LinkFailures, RepliesThatAreNotSecrets) {
  const std::string bad = "fatal error: Invalid response from server: ";
  std::vector<ReplyCase> cases = {
      {"error reply", Reply::error("Project 'my-api' not found"), 1,
       "\x1b[31m✗\x1b[0m Error from Keldris: Project 'my-api' not found\n"},
      // The application's text is shown, never acted on by the terminal.
      {"error reply with controls", Reply::error("\x1b]0;owned\x07\x1b[2Jgone\xC2\x9B"), 1,
       "\x1b[31m✗\x1b[0m Error from Keldris: \\x1B]0;owned\\x07\\x1B[2Jgone\\x9B\n"},
      // Nor may it show its characters in another order than they are: embeddings, overrides and
      // isolates are written out; their neighbours in the table are kept.
      {"error reply with bidirectional controls",
       Reply::error("invoice\u202Efdp.exe \u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069 "
                    "\u202F\u2065\u206A"),
       1,
       "\x1b[31m✗\x1b[0m Error from Keldris: invoice\\u202Efdp.exe \\u202A\\u202B\\u202C\\u202D "
       "\\u2066\\u2067\\u2068\\u2069 \u202F\u2065\u206A\n"},
      {"number out of range", Reply::raw("{\"Secrets\":[[\"A\",\"1\"]],\"x\":1e999}\n"), 101,
       "fatal error: Invalid response from server: number out of range at line 1 column 32\n"},
      {"pong", Reply::raw("\"Pong\"\n"), 1, "\x1b[31m✗\x1b[0m Unexpected response from server\n"},
      {"pong object", Reply::raw("{\"Pong\":null}\n"), 1,
       "\x1b[31m✗\x1b[0m Unexpected response from server\n"},
      {"projects", Reply::raw("{\"Projects\":[[\"a\",\"b\"]]}\n"), 1,
       "\x1b[31m✗\x1b[0m Unexpected response from server\n"},
      {"not JSON", Reply::raw("hello\n"), 101, ""},
      {"bare Secrets", Reply::raw("\"Secrets\"\n"), 101, ""},
      {"short pair", Reply::raw("{\"Secrets\":[[\"A\"]]}\n"), 101,
       bad + "invalid length 1, expected a tuple of size 2\n"},
      {"number value", Reply::raw("{\"Secrets\":[[\"A\",1]]}\n"), 101, ""},
      {"wrong case", Reply::raw("{\"secrets\":[]}\n"), 101, ""},
      {"two members", Reply::raw("{\"Secrets\":[],\"Error\":\"x\"}\n"), 101, ""},
      {"pretty-printed", Reply::raw("{\n  \"Secrets\": []\n}\n"), 101, ""},
      {"closed without reply", Reply::close_after_request(), 101,
       bad + "EOF while parsing a value at line 1 column 0\n"},
      {"not UTF-8", Reply::raw("{\"Error\":\"\xc3\x28\"}\n"), 101,
       "fatal error: stream did not contain valid UTF-8\n"},
  };
  KeldWithApp k;
  for (const auto& c : cases) {
    k.app().script({c.reply});
    auto r = k.keld(kRun);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    if (c.err.empty()) {
      EXPECT_THAT(r.err, ::testing::StartsWith(bad)) << c.name;
    } else {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
  }
}

TEST(LinkFailures, TokenMismatchIsTheApplicationsError) {
  KeldWithApp k;
  fake_app::write_connection_info(
      k.app_data(), "{\"port\":" + std::to_string(k.app().port()) + ",\"token\":\"stale\"}");
  auto r = k.keld(kRun);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\x1b[31m✗\x1b[0m Error from Keldris: Invalid token\n");
  EXPECT_THAT(k.app().requests().at(0), ::testing::StartsWith("stale\n"));
}

TEST(LinkFailures, RepliesThatArriveAwkwardlyStillWork) {
  KeldWithApp k;
  const std::string body = fake_app::secrets_json({{"A", std::string(30000, 'a')}});
  for (const auto& reply : {Reply::raw(body), Reply::raw(body + "\n", {1, 100, 8192, 20000}),
                            Reply::raw(body + "\n{\"Error\":\"ignored\"}\n")}) {
    k.app().script({reply});
    auto r = k.keld({"run", "-p", "p", "--", "sh", "-c", "test ${#A} = 30000"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(LinkFailures, ConnectionInfoProblems) {
  const std::string fatal = "fatal error: ";
  struct Case {
    std::string content;  // of connection_info.json; "<none>" for no file
    int status;
    std::string err;
  };
  std::vector<Case> cases = {
      {"<none>", 1, kNotRunning},
      {"", 101, fatal + "Invalid connection info: EOF while parsing a value at line 1 column 0\n"},
      {"\xEF\xBB\xBF{\"port\":1,\"token\":\"t\"}", 101, ""},
      {"{\"port\":1,\"token\":\"\xff\"}", 101,
       fatal + "Failed to read connection info: stream did not contain valid UTF-8\n"},
      {"{\"port\":8080.0,\"token\":\"t\"}", 101, fatal + "Invalid port\n"},
      {"{\"port\":\"8080\",\"token\":\"t\"}", 101, fatal + "Invalid port\n"},
      {"{\"port\":-1,\"token\":\"t\"}", 101, fatal + "Invalid port\n"},
      {"{\"token\":\"t\"}", 101, fatal + "Invalid port\n"},
      {"[]", 101, fatal + "Invalid port\n"},
      {"{\"port\":1}", 101, fatal + "Invalid token\n"},
      {"{\"port\":1,\"token\":null}", 101, fatal + "Invalid token\n"},
      {"{\"port\":70000,\"token\":\"t\"}", 1, kCannotConnect},
      {"{\"port\":0,\"token\":\"t\"}", 1, kCannotConnect},
      // A number too large for a double is malformed JSON, never an abort.
      {"{\"port\":1e999,\"token\":\"t\"}", 101,
       fatal + "Invalid connection info: number out of range at line 1 column 13\n"},
      // Only a regular file is read: a FIFO would wait for a writer, /dev/zero never end.
      {"<fifo>", 101, fatal + "Failed to read connection info: not a regular file\n"},
      {"<zero>", 101, fatal + "Failed to read connection info: not a regular file\n"},
  };
  KeldWithApp k;
  for (const auto& c : cases) {
    auto path = fake_app::connection_info_path(k.app_data());
    std::filesystem::remove(path);
    if (c.content == "<fifo>") ::mkfifo(path.c_str(), 0600);
    else if (c.content == "<zero>") std::filesystem::create_symlink("/dev/zero", path);
    else if (c.content != "<none>") fake_app::write_connection_info(k.app_data(), c.content);
    auto r = k.keld(kRun);
    EXPECT_EQ(r.status, c.status) << c.content;
    EXPECT_EQ(r.out, "") << c.content;
    if (c.err.empty()) {
      EXPECT_THAT(r.err, ::testing::StartsWith(fatal + "Invalid connection info: ")) << c.content;
    } else {
      EXPECT_EQ(r.err, c.err) << c.content;
    }
  }
  EXPECT_TRUE(k.app().requests().empty());
}

TEST(LinkFailures, ApplicationNotListening) {
  KeldWithApp k;
  k.stop_app();
  auto r = k.keld(kRun);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kCannotConnect);
}

TEST(LinkFailures, NoAppDataFolder) {
  KeldWithApp k;
  auto env = test_support::base_env();  // HOME names nothing usable? make it relative
  env["HOME"] = "relative-home";
  auto r = test_support::run_program(KELD_BIN, kRun, {.env = env});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "fatal error: Could not find config dir\n");
}

TEST(LinkFailures, WaitsForAReplyThatIsLate) {
  KeldWithApp k;
  k.app().script({Reply::never()});
  test_support::RunResult r;
  std::thread keld([&] { r = k.keld(kRun); });
  k.app().wait_for_requests(1);
  // keld has sent its request and has no answer: it can only be waiting. Closing the connection
  // now shows that it was still reading.
  k.app().release();
  keld.join();
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err,
            "fatal error: Invalid response from server: EOF while parsing a value at line 1 column 0\n");
}

TEST(LinkFailures, ConnectionClosedAtOnce) {
  KeldWithApp k;
  k.app().script({Reply::close_at_once()});
  auto r = k.keld(kRun);
  // Depending on when the close lands, the write or the read fails; either way a fatal stop.
  EXPECT_EQ(r.status, 101);
  EXPECT_THAT(r.err, ::testing::StartsWith("fatal error: "));
  EXPECT_EQ(r.out, "");
}

}  // namespace
