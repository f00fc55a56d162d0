// The stdio session, driven by a client in the same process: requests that wait beside requests
// that do not, a client that waits for each reply, and an output that breaks.

#include "vault/mcp/protocol/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/protocol/dispatch.hpp"
#include "vault/mcp/tools.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vault::mcp::RequestResult;

// Long enough for a loaded machine; only a reply that never comes runs into it.
constexpr auto kPatience = 60s;

// Both ends of the session's standard input and output, as a client driving it sees them.
class Client {
 public:
  // `writes_before_failure`: how many writes succeed before every later one fails with EPIPE.
  // `stoppable`: whether the session may stop a read under way (as the real standard input can).
  explicit Client(std::size_t writes_before_failure = SIZE_MAX, bool stoppable = true)
      : writes_left_(writes_before_failure), stoppable_(stoppable) {}

  vault::mcp::LineIo io() {
    vault::mcp::LineIo io{
        .read = [this](std::span<char> buffer) -> std::expected<std::size_t, std::error_code> {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return !input_.empty() || closed_ || stopped_; });
          if (stopped_) return 0;
          const std::size_t n = std::min(buffer.size(), input_.size());
          std::copy_n(input_.begin(), n, buffer.begin());
          input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
          return n;
        },
        .write = [this](std::string_view line) -> std::error_code {
          std::lock_guard lock(mutex_);
          ++writes_;
          changed_.notify_all();
          if (writes_left_ == 0) return std::error_code(EPIPE, std::system_category());
          --writes_left_;
          replies_.emplace_back(line);
          return {};
        },
    };
    if (stoppable_) {
      io.stop_reading = [this] {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
      };
    }
    return io;
  }
  void send(const std::string& lines) {
    std::lock_guard lock(mutex_);
    input_.insert(input_.end(), lines.begin(), lines.end());
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // The next reply, or nothing when none came within `limit`.
  std::optional<json> reply(std::chrono::seconds limit = kPatience) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !replies_.empty(); })) return std::nullopt;
    auto line = std::move(replies_.front());
    replies_.pop_front();
    return json::parse(line);
  }
  // Waits until `count` writes were tried, failed ones included.
  bool await_writes(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return writes_ >= count; });
  }
  bool read_was_stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<char> input_;
  bool closed_ = false;
  bool stopped_ = false;
  std::deque<std::string> replies_;
  std::size_t writes_ = 0;
  std::size_t writes_left_;
  const bool stoppable_;
};

std::string request(const json& id, const std::string& method) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}}.dump() + "\n";
}

const std::string kHandshake =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n";

// A tool call to the tool "slow" waits until the test lets it go; every other request is
// answered at once with an empty result. Counts what it was asked: tool calls by the tool's name,
// other requests by their method.
class Answers {
 public:
  vault::mcp::AnswerRequest function() {
    return [this](std::string_view method, const json& params) -> RequestResult {
      const std::string asked = method == "tools/call" ? params.value("name", "") : std::string(method);
      std::unique_lock lock(mutex_);
      ++started_[asked];
      changed_.notify_all();
      if (asked == "slow") changed_.wait(lock, [&] { return released_ > finished_slow_; });
      if (asked == "slow") ++finished_slow_;
      return nlohmann::ordered_json::object();
    };
  }
  // Lets one waiting (or the next) slow call go.
  void release_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  bool await_started(const std::string& asked, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return started_[asked] >= count; });
  }
  int started(const std::string& asked) {
    std::lock_guard lock(mutex_);
    return started_[asked];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> started_;
  int released_ = 0;
  int finished_slow_ = 0;
};

// A tools/call request of the tool `name`, its arguments padded with `pad` bytes.
std::string call(const json& id, const std::string& name, std::size_t pad = 0) {
  json arguments = json::object();
  if (pad > 0) arguments["pad"] = std::string(pad, 'p');
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}}
             .dump() +
         "\n";
}

// Runs serve_session on a thread of its own.
class Session {
 public:
  Session(Answers& answers, Client& client, vault::mcp::SessionLimits limits = {})
      : answer_(answers.function()),
        io_(client.io()),
        thread_([this, limits] { served_ = serve_session(answer_, io_, limits); }) {}
  ~Session() {
    if (thread_.joinable()) thread_.join();
  }
  std::expected<void, vault::mcp::SessionError> end() {
    thread_.join();
    return served_;
  }

 private:
  vault::mcp::AnswerRequest answer_;
  vault::mcp::LineIo io_;
  std::expected<void, vault::mcp::SessionError> served_;
  std::thread thread_;
};

// A slow request and a ping sent in one write: the ping is answered while the slow one waits,
// whatever the workers were doing when both came in (a worker just done, idle, or long asleep).
TEST(McpSession, APingIsAnsweredWhileASlowRequestWaits) {
  Answers answers;
  Client client;
  Session session(answers, client);
  client.send(kHandshake);
  ASSERT_TRUE(client.reply().has_value());

  const std::chrono::microseconds pauses[] = {0us, 0us, 20us, 100us, 250us, 1ms, 5ms};
  for (int round = 1; round <= 300; ++round) {
    std::this_thread::sleep_for(pauses[static_cast<std::size_t>(round) % std::size(pauses)]);
    client.send(call("slow-" + std::to_string(round), "slow") + request(round, "ping"));
    auto first = client.reply();
    if (!first) {
      ADD_FAILURE() << "round " << round << ": no reply at all";
      answers.release_one();
      break;
    }
    EXPECT_EQ((*first)["id"], round)
        << "round " << round << ": the ping waited for the slow request";
    answers.release_one();
    auto second = client.reply();
    ASSERT_TRUE(second.has_value()) << "round " << round;
    if ((*first)["id"] != round) break;
  }
  client.close();
  EXPECT_TRUE(session.end().has_value());
}

// The handshake's initialize is answered by the server's own answer, with the protocol version
// both sides speak; an answer that refuses it is written as its error, and serving never starts.
TEST(McpSession, TheHandshakeTakesTheServersAnswerToInitialize) {
  for (const bool refused : {false, true}) {
    const vault::mcp::AnswerRequest answer = [&](std::string_view method, const json&) -> RequestResult {
      if (method != "initialize") return nlohmann::ordered_json::object();
      if (refused) return vault::mcp::rpc_error(vault::mcp::kInternalError, "not today");
      return nlohmann::ordered_json{{"protocolVersion", "9999-01-01"}, {"serverInfo", "answer's own"}};
    };
    Client client;
    const vault::mcp::LineIo io = client.io();
    std::expected<void, vault::mcp::SessionError> served;
    std::thread server([&] { served = vault::mcp::serve_session(answer, io); });
    client.send(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-01-01"}})"
        "\n");
    const auto reply = client.reply();
    ASSERT_TRUE(reply.has_value());
    if (refused) {
      EXPECT_EQ((*reply)["error"], (json{{"code", -32603}, {"message", "not today"}}));
    } else {
      EXPECT_EQ((*reply)["result"], (json{{"protocolVersion", "2024-01-01"}, {"serverInfo", "answer's own"}}));
    }
    client.close();
    server.join();
    if (refused) {
      ASSERT_FALSE(served.has_value());
      EXPECT_EQ(std::get<vault::mcp::SessionStartFailure>(served.error()).text, "the initialize request was refused");
    } else {
      EXPECT_FALSE(served.has_value());  // the input ended before the initialized notification
    }
  }
}

// A client that sends each tool call only once the previous reply is in, after pauses of every
// length around the moment a worker goes back to sleep: each call, which runs on a worker, is
// answered without another request arriving to push it along.
TEST(McpSession, AClientThatWaitsForEachReplyGetsEveryReply) {
  vault::mcp::McpHandler handler(vault::mcp::McpServerState{.token = "session-test-token", .client_name = "test"});
  const vault::mcp::ToolRouter tools = vault::mcp::build_tool_router();
  const vault::mcp::AnswerRequest answer = [&](std::string_view method, const json& params) {
    return vault::mcp::handle_client_request(tools, handler, method, params);
  };
  Client client;
  const vault::mcp::LineIo io = client.io();
  std::expected<void, vault::mcp::SessionError> served;
  std::thread server([&] { served = vault::mcp::serve_session(answer, io); });

  client.send(kHandshake);
  ASSERT_TRUE(client.reply().has_value());
  const std::chrono::microseconds pauses[] = {0us,   20us,  100us, 200us, 240us,
                                              250us, 260us, 300us, 500us, 2ms};
  for (int id = 1; id <= 400; ++id) {
    std::this_thread::sleep_for(pauses[static_cast<std::size_t>(id) % std::size(pauses)]);
    client.send(call(id, "status"));
    auto reply = client.reply();
    if (!reply) {
      ADD_FAILURE() << "no reply to request " << id;
      break;
    }
    EXPECT_EQ((*reply)["id"], id);
    EXPECT_TRUE(reply->contains("result")) << reply->dump();
  }
  client.close();
  server.join();
  EXPECT_TRUE(served.has_value());
}

// A reply that cannot be written ends the session: requests read but not started never run,
// running ones finish, and the first failed write is what serving reports. With a stoppable
// input the session ends although the client never closes it; without, at the next line.
TEST(McpSession, AFailedWriteEndsTheSessionAndNoWaitingRequestRuns) {
  for (const bool stoppable : {true, false}) {
    SCOPED_TRACE(stoppable ? "stoppable input" : "input that cannot be stopped");
    Answers answers;
    Client client(/*writes_before_failure=*/1, stoppable);  // the initialize reply only
    Session session(answers, client, {.workers = 2});
    client.send(kHandshake);
    ASSERT_TRUE(client.reply().has_value());

    // Both workers busy, a third request waiting for one, then a line whose error reply fails.
    client.send(call(1, "slow") + call(2, "slow"));
    ASSERT_TRUE(answers.await_started("slow", 2));
    client.send(call(3, "queued") + "{not json\n");
    ASSERT_TRUE(client.await_writes(2));
    if (!stoppable) client.send(call(4, "late"));
    answers.release_one();
    answers.release_one();

    auto served = session.end();
    ASSERT_FALSE(served.has_value());
    const auto* output = std::get_if<vault::mcp::SessionOutputFailure>(&served.error());
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->error, std::error_code(EPIPE, std::system_category()));
    EXPECT_EQ(answers.started("queued"), 0);
    EXPECT_EQ(answers.started("late"), 0);
    EXPECT_EQ(client.read_was_stopped(), stoppable);
  }
}

// The handshake's own reply failing is the same failure, not a handshake error.
TEST(McpSession, AFailedInitializeReplyIsAnOutputFailure) {
  Answers answers;
  Client client(/*writes_before_failure=*/0);
  Session session(answers, client);
  client.send(kHandshake);
  auto served = session.end();
  ASSERT_FALSE(served.has_value());
  EXPECT_TRUE(std::holds_alternative<vault::mcp::SessionOutputFailure>(served.error()));
}

// The -32700 reply to an over-long line names the limit in force.
TEST(McpSession, AnOverLongLineIsAnsweredWithTheLimitInForce) {
  Answers answers;
  Client client;
  Session session(answers, client, {.max_line = 1024});
  client.send(kHandshake);
  ASSERT_TRUE(client.reply().has_value());
  client.send(std::string(5000, 'x') + "\n");
  auto reply = client.reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["error"]["message"], "Parse error: message longer than 1 KiB");
  client.close();
  EXPECT_TRUE(session.end().has_value());
}

// Requests that need no vault are answered by the reader while every worker is busy and every
// tool call's room is taken: they wait neither for a worker nor for room.
TEST(McpSession, RequestsThatNeedNoVaultWaitForNoWorkerAndNoRoom) {
  Answers answers;
  Client client;
  Session session(answers, client, {.max_in_flight = 3, .workers = 2});
  client.send(kHandshake);
  ASSERT_TRUE(client.reply().has_value());

  client.send(call(1, "slow") + call(2, "slow") + call(3, "slow"));  // two run, one waits for a worker
  ASSERT_TRUE(answers.await_started("slow", 2));
  client.send(request(4, "ping") + request(5, "tools/list") + request(6, "initialize") +
              R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})" "\n" +
              request(7, "resources/list"));
  for (const int id : {4, 5, 6, 7}) {
    auto reply = client.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["id"], id);
  }
  for (int i = 0; i < 3; ++i) answers.release_one();
  std::set<int> slow;
  for (int i = 0; i < 3; ++i) {
    auto reply = client.reply();
    ASSERT_TRUE(reply.has_value());
    slow.insert((*reply)["id"].get<int>());
  }
  EXPECT_EQ(slow, (std::set<int>{1, 2, 3}));
  client.close();
  EXPECT_TRUE(session.end().has_value());
}

// Tool calls that would hold more bytes than the bound wait, reading paused behind them, and are
// served once room is given back: never refused. A call larger than the whole bound waits until
// it is the only one, then runs.
TEST(McpSession, ACallPastTheByteBoundWaitsAndIsThenServed) {
  Answers answers;
  Client client;
  Session session(answers, client, {.max_in_flight_bytes = 16 * 1024});
  client.send(kHandshake);
  ASSERT_TRUE(client.reply().has_value());

  struct Case {
    std::string what;
    std::size_t held, waiting;  // the padding of the call that holds room and of the one after it
  };
  const std::vector<Case> cases = {{"the two past the bound", 10 * 1024, 10 * 1024},
                                   {"one larger than the whole bound", 100, 64 * 1024}};
  for (int n = 0; n < static_cast<int>(cases.size()); ++n) {
    const Case& c = cases[static_cast<std::size_t>(n)];
    SCOPED_TRACE(c.what);
    const int slow_id = 3 * n + 1, waiting_id = 3 * n + 2, ping_id = 3 * n + 3;
    client.send(call(slow_id, "slow", c.held));
    ASSERT_TRUE(answers.await_started("slow", n + 1));
    client.send(call(waiting_id, "waiting", c.waiting) + request(ping_id, "ping"));
    // Reading paused at the waiting call: neither it nor the ping behind it comes.
    EXPECT_FALSE(client.reply(std::chrono::seconds(1)).has_value());
    EXPECT_EQ(answers.started("waiting"), n);

    answers.release_one();
    std::map<int, json> replies;
    for (int i = 0; i < 3; ++i) {
      auto reply = client.reply();
      ASSERT_TRUE(reply.has_value());
      replies[(*reply)["id"].get<int>()] = *reply;
    }
    for (const int answered : {slow_id, waiting_id, ping_id}) {
      EXPECT_TRUE(replies[answered].contains("result")) << replies[answered];
    }
  }
  client.close();
  EXPECT_TRUE(session.end().has_value());
}

}  // namespace
