// The stdio session with a client that sends each request only once the previous reply is in.

#include "vault/mcp/session.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "vault/mcp/state.hpp"

namespace {

using namespace std::chrono_literals;

// Both ends of the session's standard input and output, as a client driving it sees them.
class Client {
 public:
  vault::mcp::LineIo io() {
    return {.read = [this](std::span<char> buffer) -> std::expected<std::size_t, std::error_code> {
              std::unique_lock lock(mutex_);
              changed_.wait(lock, [&] { return !input_.empty() || closed_; });
              const std::size_t n = std::min(buffer.size(), input_.size());
              std::copy_n(input_.begin(), n, buffer.begin());
              input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
              return n;
            },
            .write = [this](std::string_view line) -> std::error_code {
              std::lock_guard lock(mutex_);
              replies_.emplace_back(line);
              changed_.notify_all();
              return {};
            }};
  }
  void send(const std::string& line) {
    std::lock_guard lock(mutex_);
    input_.insert(input_.end(), line.begin(), line.end());
    input_.push_back('\n');
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // The next reply, or nothing when none came within `limit`.
  std::optional<nlohmann::json> reply(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !replies_.empty(); })) return std::nullopt;
    auto line = std::move(replies_.front());
    replies_.pop_front();
    return nlohmann::json::parse(line);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<char> input_;
  bool closed_ = false;
  std::deque<std::string> replies_;
};

// After a task, a worker may stay awake a moment for the next one, and the reader then wakes
// nobody. Requests sent after pauses of every length around that moment must each be answered
// without another request arriving to push them along.
TEST(McpSession, AClientThatWaitsForEachReplyGetsEveryReply) {
  vault::mcp::McpHandler handler(vault::mcp::McpServerState{.token = "session-test-token", .client_name = "test"});
  Client client;
  const vault::mcp::LineIo io = client.io();
  std::expected<void, std::string> served;
  std::thread server([&] { served = vault::mcp::serve_session(handler, io); });

  client.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
              R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
  ASSERT_TRUE(client.reply(10s).has_value());
  client.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

  const std::chrono::microseconds pauses[] = {0us, 20us, 100us, 200us, 240us, 250us, 260us, 300us, 500us, 2ms};
  for (int id = 1; id <= 400; ++id) {
    std::this_thread::sleep_for(pauses[static_cast<std::size_t>(id) % std::size(pauses)]);
    client.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})");
    auto reply = client.reply(10s);
    if (!reply) {
      ADD_FAILURE() << "no reply to request " << id;
      break;
    }
    EXPECT_EQ((*reply)["id"], id);
  }
  client.close();
  server.join();
  EXPECT_TRUE(served.has_value());
}

}  // namespace
