/*
 * Runs the app-link client against a fake app whose connection details sit in a temporary app-data
 * folder. Each test scripts the replies the fake app will give, calls `exchange` (or
 * `exchange_over` and `read_reply_line` directly), and checks either the bytes the fake app
 * recorded or the kind and text of the `ExchangeError`. The failure cases show that the peer's
 * owner is checked before anything is written, and that the reply is read up to its first line
 * feed. They also show that the wait for that reply is bounded both between bytes and overall.
 */
#include "app_link/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app_data_fixture.hpp"
#include "support/fake_app/fake_app.hpp"
#include "support/foreign_listener.hpp"

namespace {

using namespace app_link;
using fake_app::Reply;

class ClientTest : public AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    // The fake app is built only after the base `SetUp` has redirected the app-data folder, so it
    // works under the temporary folder. Its token holds a double quote, and the first test shows
    // that this quote reaches the wire unescaped on the token line.
    app_ = std::make_unique<fake_app::FakeApp>(app_data(), "tok\"en");
  }
  ConnectionInfo info() const { return {app_->port(), app_->token()}; }
  // Every test that does not name a project asks for the secrets of "my-api".
  std::expected<AppResponse, ExchangeError> get(const std::string& project = "my-api") {
    return exchange(info(), AppRequest{request::GetSecrets{project}});
  }
  std::unique_ptr<fake_app::FakeApp> app_;
};

// Each exchange is recorded as one entry: the token and a line feed, then the request's JSON and a
// line feed. Entries are kept in the order the requests were made.
TEST_F(ClientTest, SendsTokenLineThenRequestLine) {
  app_->script({Reply::secrets({{"A", "1"}})});
  ASSERT_TRUE(get().has_value());
  ASSERT_TRUE(exchange(info(), AppRequest{request::GetSecretsByBranch{"p", "staging"}}).has_value());
  EXPECT_EQ(app_->requests(),
            (std::vector<std::string>{
                "tok\"en\n{\"GetSecrets\":{\"project_id\":\"my-api\"}}\n",
                "tok\"en\n{\"GetSecretsByBranch\":{\"project_id\":\"p\",\"branch_name\":\"staging\"}}\n"}));
}

TEST_F(ClientTest, EmptyTokenStillSendsItsLine) {
  // The first fake app is destroyed before its replacement is built, so only one exists at a time.
  app_.reset();
  app_ = std::make_unique<fake_app::FakeApp>(app_data(), "");
  ASSERT_TRUE(get().has_value());
  // An empty token still costs a line, so the request always starts on the second line.
  EXPECT_EQ(app_->requests().at(0), "\n{\"GetSecrets\":{\"project_id\":\"my-api\"}}\n");
}

TEST_F(ClientTest, ReadsRepliesHoweverTheyArrive) {
  // The 20000-byte value is longer than every cut below. The reader must therefore gather it over
  // many reads, including reads that end just before, at and after 8192 bytes.
  const std::string body = fake_app::secrets_json({{"K", "v"}, {"BIG", std::string(20000, 'b')}});
  struct Case {
    std::string name;
    Reply reply;
  };
  // The reply is accepted whether it ends in a line feed or at end of stream. Anything after the
  // first line feed is never parsed.
  std::vector<Case> cases = {
      {"line", Reply::raw(body + "\n")},
      {"no final line feed", Reply::raw(body)},
      {"split over writes", Reply::raw(body + "\n", {1, 5, 8191, 8192, 8193, 15000})},
      {"bytes after the line are ignored", Reply::raw(body + "\ngarbage that is not JSON")},
  };
  for (const auto& c : cases) {
    app_->script({c.reply});
    auto r = get();
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().detail;
    const auto& pairs = std::get<response::Secrets>(r->message).pairs;
    ASSERT_EQ(pairs.size(), 2u) << c.name;
    EXPECT_EQ(pairs[1].second.size(), 20000u) << c.name;
  }
}

TEST_F(ClientTest, Failures) {
  struct Case {
    std::string name;
    Reply reply;
    ExchangeFailure failure;
    std::string detail;
  };
  std::vector<Case> cases = {
      {"closed after request", Reply::close_after_request(), ExchangeFailure::InvalidResponse,
       "EOF while parsing a value at line 1 column 0"},
      {"pretty-printed", Reply::raw("{\n  \"Secrets\": []\n}\n"), ExchangeFailure::InvalidResponse,
       "EOF while parsing a value at line 2 column 0"},
      {"not UTF-8", Reply::raw("{\"Error\":\"\xff\"}\n"), ExchangeFailure::ReceiveFailed,
       "stream did not contain valid UTF-8"},
      {"malformed", Reply::raw("{\"Secrets\":[[\"A\"]]}\n"), ExchangeFailure::InvalidResponse,
       "invalid length 1, expected a tuple of size 2"},
  };
  for (const auto& c : cases) {
    app_->script({c.reply});
    auto r = get();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().failure, c.failure) << c.name;
    EXPECT_EQ(r.error().detail, c.detail) << c.name;
  }
}

TEST_F(ClientTest, ConnectionRefused) {
  auto port = app_->port();
  app_.reset();
  // Once the fake app is gone nothing listens on its port, so the connection itself fails.
  auto r = exchange({port, "x"}, AppRequest{request::Ping{}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().failure, ExchangeFailure::ConnectFailed);
  // A port above 65535 is also reported as a failed connection rather than as another kind of
  // error.
  EXPECT_EQ(exchange({70000, "x"}, AppRequest{request::Ping{}}).error().failure,
            ExchangeFailure::ConnectFailed);
}

// A listener of another user on the port: the token must not reach it.
TEST(ClientForeignPeer, AnotherUsersListenerGetsNothing) {
  test_support::ForeignListener listener;
  // Listening as another user needs root, so without it the test is skipped rather than failed.
  if (!listener.available()) GTEST_SKIP() << "needs root to listen as another user";
  auto r = exchange({listener.port(), "the-token"}, AppRequest{request::GetSecrets{"p"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().failure, ExchangeFailure::ForeignPeer);
  EXPECT_EQ(r.error().detail, "Port " + std::to_string(listener.port()) +
                                  " is held by another user's program, not the Keldris app; nothing was sent.");
  // Zero bytes received shows that the refusal happens before the token line is written.
  EXPECT_EQ(listener.bytes_received(), 0u);
}

// A peer whose owner cannot be told is refused as well, before the token is written.
TEST(ClientUnknownPeer, APeerOfUnknownOwnerGetsNothing) {
  int fds[2];
  // A Unix socket pair has no TCP port whose owner could be looked up. The port 4242 in the
  // connection info therefore only appears in the message.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  platform::TcpStream stream(fds[0]);
  auto r = exchange_over(stream, {4242, "the-token"}, AppRequest{request::GetSecrets{"p"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().failure, ExchangeFailure::UnknownPeer);
  EXPECT_EQ(r.error().detail,
            "Could not tell which user's program holds port 4242, so it may not be the Keldris app; nothing was sent.");
  stream.close();
  char byte = 0;
  // Once the client end is closed, a read of 0 on the other end means end of stream with nothing
  // written before it.
  EXPECT_EQ(::read(fds[1], &byte, 1), 0) << "the other end received bytes";
  ::close(fds[1]);
}

// The wait for a reply is bounded: a service that accepts and never answers, or that sends a
// byte now and then without ever ending its line, is a failed read; one that is merely slow
// within the bounds is read as usual.
TEST_F(ClientTest, TheWaitForAReplyIsBounded) {
  const AppRequest ping{request::Ping{}};
  // `Reply::never` accepts the request and holds the connection open without answering. Only the
  // 200 ms idle bound can end this wait.
  app_->script({Reply::never()});
  auto silent = exchange(info(), ping, {.idle = std::chrono::milliseconds(200), .whole = std::chrono::seconds(20)});
  // The fake app is let go so it does not stay blocked on this connection.
  app_->release();
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().failure, ExchangeFailure::ReceiveFailed);
  EXPECT_EQ(silent.error().detail, "Connection timed out (os error 110)");

  // 300 blanks, each sent on its own about 2 ms after the one before, then the reply.
  std::vector<std::size_t> cuts;
  // Cutting at positions 1 to 300 puts each blank in its own write, with the `"Pong"` line as the
  // last write. At about 2 ms apart that takes some 600 ms. No gap comes near the 20 s idle bound,
  // yet the whole reply overruns the 100 ms overall bound.
  for (std::size_t i = 1; i <= 300; ++i) cuts.push_back(i);
  const Reply dribble = Reply::raw(std::string(300, ' ') + "\"Pong\"\n", cuts);
  app_->script({dribble});
  auto endless = exchange(info(), ping, {.idle = std::chrono::seconds(20), .whole = std::chrono::milliseconds(100)});
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error().failure, ExchangeFailure::ReceiveFailed);
  EXPECT_EQ(endless.error().detail, "Connection timed out (os error 110)");

  // The same dribble succeeds once both bounds are 20 s, so only the bounds caused the failure
  // above.
  app_->script({dribble});
  auto slow = exchange(info(), ping, {.idle = std::chrono::seconds(20), .whole = std::chrono::seconds(20)});
  ASSERT_TRUE(slow.has_value()) << slow.error().detail;
  EXPECT_TRUE(std::holds_alternative<response::Pong>(slow->message));
}

TEST_F(ClientTest, WrongTokenGetsTheAppsError) {
  auto r = exchange({app_->port(), "wrong"}, AppRequest{request::GetSecrets{"p"}});
  // A wrong token still gives a successful exchange: the transport worked, and the app's refusal
  // arrives as an `Error` message.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<response::Error>(r->message).message, "Invalid token");
}

TEST_F(ClientTest, OverlongReplyLineIsRefused) {
  app_->script({Reply::raw(std::string(100000, ' ') + "\"Pong\"\n")});
  auto stream = platform::connect_loopback(app_->port());
  ASSERT_TRUE(stream.has_value());
  // The raw request is sent by hand here, so that `read_reply_line` can be called alone with its
  // own limit. The assertion expects `send_all` to report no failure.
  ASSERT_FALSE(stream->send_all("tok\"en\n\"Ping\"\n"));
  // The 100000 blanks come before any line feed, which is more than the 65536-byte limit, so the
  // read fails before it reaches the line feed.
  auto line = read_reply_line(*stream, 65536);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().failure, ExchangeFailure::ReceiveFailed);
}

TEST_F(ClientTest, WaitsForAReplyThatIsSlowToCome) {
  app_->script({Reply::never()});
  std::atomic<bool> done{false};
  std::expected<AppResponse, ExchangeError> result = std::unexpected(ExchangeError{});
  std::thread client([&] {
    result = get();
    done = true;
  });
  // `wait_for_requests` blocks until the fake app has recorded the request, so checking `done`
  // afterwards cannot race ahead of the client sending it.
  app_->wait_for_requests(1);
  // The request is in and no reply has been sent: the client can only be waiting.
  EXPECT_FALSE(done.load());
  app_->release();
  client.join();
  ASSERT_FALSE(result.has_value());
  // After the release the connection closes without a reply, and that empty reply is reported as a
  // parse error at column 0.
  EXPECT_EQ(result.error().detail, "EOF while parsing a value at line 1 column 0");
}

}  // namespace
