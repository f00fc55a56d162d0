// The desktop link in process: what goes on the wire, how replies are read, and every failure
// line, against the fake application on a fixed port.

#include <gtest/gtest.h>

#include <thread>

#include "console/output.hpp"
#include "keldplus/commands/link.hpp"
#include "keldplus/io/keldplus_with_app.hpp"
#include "support/foreign_listener.hpp"

namespace {

using console::NotesTo;
using fake_app::Reply;
using keldplus::commands::get_secrets_from_app;
using keldplus::commands::SecretList;

// Result of one in-process fetch: the secrets, or nullopt when the fetch failed, together with
// everything written to standard output and standard error during the call. Tests can then check
// which stream each note went to.
struct Fetch {
  std::optional<SecretList> secrets;
  std::string out;
  std::string err;
};

// Captures both streams around one get_secrets_from_app call. With the defaults, the progress note
// goes to standard output and the reply time limits are the default ones.
Fetch fetch(std::string_view project, NotesTo progress = NotesTo::Out,
            app_link::ReplyTimeLimits limits = {}) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Fetch f;
  f.secrets = get_secrets_from_app(project, progress, limits);
  // Called before the captured standard output is read, so that anything the console layer still
  // holds when the fetch returns is counted in f.out.
  console::flush_out();
  f.out = testing::internal::GetCapturedStdout();
  f.err = testing::internal::GetCapturedStderr();
  return f;
}

// Failure lines begin with this coloured cross and a space. kComm adds the communication-failure
// text, and the underlying error follows it, so each expected line is kComm plus the exact reason.
const std::string kFailure = "\x1b[31m✗\x1b[0m ";
const std::string kComm = kFailure + "Failed to communicate with desktop app: ";

// Each test holds lock_ for its whole run, since these tests bind or dial the one fixed
// application port.
class LinkTest : public ::testing::Test {
 protected:
  test_support::FixedPortsLock lock_;
};

TEST_F(LinkTest, SendsOneRequestLineAndReadsTheSecretsInOrder) {
  fake_app::FakeApp app(fake_app::FixedPort{keldplus_test::kAppPort});
  // The list keeps a duplicate key B in its place and order, so the result must come back as a
  // list, not a map. The non-ASCII key and the value holding quotes and a newline must cross the
  // JSON encoding unchanged.
  const SecretList pairs = {{"B", "2"}, {"A", "1"}, {"B", "3"}, {"Ü", "ä \"q\"\n"}};
  app.script({Reply::secrets(pairs)});
  auto f = fetch("my-api");
  ASSERT_TRUE(f.secrets);
  EXPECT_EQ(*f.secrets, pairs);
  // The request is exactly one JSON line ending in "\n", and it is the only thing sent.
  EXPECT_EQ(app.requests(), std::vector<std::string>{"{\"GetSecrets\":{\"project_id\":\"my-api\"}}\n"});
  EXPECT_EQ(f.out, "\x1b[32m✓\x1b[0m Fetched 4 secrets from project 'my-api'\n");
  EXPECT_EQ(f.err, "");

  // An empty list is still a success with a count of 0. NotesTo::Err moves the success line to
  // standard error. The quote in the project id is escaped inside the request but shown as typed
  // in the note.
  app.script({Reply::secrets({})});
  f = fetch("p\"q", NotesTo::Err);
  ASSERT_TRUE(f.secrets);
  EXPECT_TRUE(f.secrets->empty());
  EXPECT_EQ(app.requests().back(), "{\"GetSecrets\":{\"project_id\":\"p\\\"q\"}}\n");
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.err, "\x1b[32m✓\x1b[0m Fetched 0 secrets from project 'p\"q'\n");
}

// A reply far beyond one receive, sent in pieces with a multi-byte character cut at each cut,
// arrives whole and unchanged.
TEST_F(LinkTest, LongRepliesInPiecesAreReadWhole) {
  fake_app::FakeApp app(fake_app::FixedPort{keldplus_test::kAppPort});
  std::string value;
  for (int i = 0; i < 5000; ++i) value += "é€";  // 25,000 bytes
  const SecretList pairs = {{"BIG", value}, {"SMALL", "x"}};
  const std::string body = fake_app::secrets_json(pairs) + "\n";
  // Adding 1 to the offset of the first byte of é puts the first cut between its two bytes.
  const std::size_t first = body.find("é") + 1;  // inside the first é
  // Cuts at 8192 and 8193 make a one-byte piece, and 16385 cuts again just past the next 8192
  // bytes. Pieces must be joined before decoding, since a cut can fall inside a character.
  app.script({Reply::raw(body, {first, 8192, 8193, 16385})});
  auto f = fetch("p");
  // On failure the captured standard error is shown, to tell why.
  ASSERT_TRUE(f.secrets) << f.err;
  EXPECT_EQ(*f.secrets, pairs);
}

TEST_F(LinkTest, EachFailureHasItsLineAndGivesNothing) {
  fake_app::FakeApp app(fake_app::FixedPort{keldplus_test::kAppPort});
  struct Case {
    Reply reply;
    std::string err;
  };
  const std::vector<Case> cases = {
      {Reply::close_after_request(), kComm + "Connection closed\n"},
      {Reply::error("no such project"), kFailure + "Desktop app error: no such project\n"},
      {Reply::error("bad\x1b[2Jline"), kFailure + "Desktop app error: bad\\x1B[2Jline\n"},
      {Reply::error("invoice\u202Efdp.exe \u2066x\u2069"),
       kFailure + "Desktop app error: invoice\\u202Efdp.exe \\u2066x\\u2069\n"},
      {Reply::raw("\"Pong\"\n"), kFailure + "Unexpected response from desktop app\n"},
      {Reply::raw("{\"Projects\":[]}\n"), kFailure + "Unexpected response from desktop app\n"},
      {Reply::raw("{\"Secrets\":[[\"K\",\"a\xff\"]]}\n"),
       kComm + "stream did not contain valid UTF-8\n"},
      {Reply::raw("{\"Secrets\":[]} {\"Secrets\":[]}\n"),
       kComm + "trailing characters at line 1 column 16\n"},
      {Reply::raw("{\"Secrets\":[]"), kComm + "EOF while parsing a value at line 1 column 13\n"},
      {Reply::raw("{\"secrets\":[]}\n"),
       kComm + "unknown variant `secrets`, expected one of `Secrets`, `Projects`, `Branches`, "
               "`Pong`, `Error`\n"},
  };
  // script sets the reply for the next connection only, so each case sees its own reply.
  for (const auto& c : cases) {
    app.script({c.reply});
    auto f = fetch("p");
    EXPECT_FALSE(f.secrets) << c.err;
    EXPECT_EQ(f.err, c.err);
    EXPECT_EQ(f.out, "");
  }
}

// Another user's program on the port gets nothing and is not believed.
TEST_F(LinkTest, AnotherUsersListenerIsRefusedBeforeAnythingIsSent) {
  // The listener holds the application port under another user's identity. Creating it needs root,
  // so the test is skipped otherwise.
  test_support::ForeignListener foreign(keldplus_test::kAppPort);
  if (!foreign.available()) GTEST_SKIP() << "needs root to listen as another user";
  auto f = fetch("p");
  EXPECT_FALSE(f.secrets);
  EXPECT_EQ(f.err, kComm + "Port 18182 is held by another user's program, not the Keldris app; nothing was sent.\n");
  // Zero bytes received shows that the owner check happens before the request is written.
  EXPECT_EQ(foreign.bytes_received(), 0u);
}

// No fake application is started here. An absent listener gives the two-line warning rather than a
// kComm failure line.
TEST_F(LinkTest, NothingListening) {
  auto f = fetch("p");
  EXPECT_FALSE(f.secrets);
  EXPECT_EQ(f.err,
            "\x1b[33m⚠\x1b[0m Keldris desktop app is not running\n"
            "   Please start the desktop app to use this feature\n");
}

TEST_F(LinkTest, APeerThatNeverAnswersIsACommunicationFailure) {
  fake_app::FakeApp app(fake_app::FixedPort{keldplus_test::kAppPort});
  app.script({Reply::never()});
  // The 100 ms idle limit runs out long before the 60 s whole limit, so the failure comes from the
  // idle limit. The error is the operating system's timeout text.
  auto f = fetch("p", NotesTo::Out,
                 {.idle = std::chrono::milliseconds(100), .whole = std::chrono::seconds(60)});
  // Called only after fetch has returned, so the fake application's unanswered connection is let
  // go once the client has already given up.
  app.release();
  EXPECT_FALSE(f.secrets);
  EXPECT_EQ(f.err, kComm + "Connection timed out (os error 110)\n");
}

}  // namespace
