// The session's answer to a line over its limit names the limit it was given.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "vault/mcp/protocol/dispatch.hpp"
#include "vault/mcp/protocol/session.hpp"

namespace {

// The replies to `input`, read whole, served with lines of at most `max_line` bytes.
std::vector<nlohmann::json> replies_to(const std::string& input, std::size_t max_line) {
  // Only the handshake reaches the session's own answers; no request is handed on.
  const vault::mcp::AnswerRequest answer = [](std::string_view, const nlohmann::json&) -> vault::mcp::RequestResult {
    // Any request that reaches this answer gets an empty object as its result.
    return nlohmann::ordered_json::object();
  };
  // at is the offset of the next unread byte of input. Once it reaches input.size(), reads return
  // 0, which ends the session's input.
  std::size_t at = 0;
  // write takes this lock before pushing into replies, so pushes never race if the session writes
  // from more than one thread.
  std::mutex mutex;
  std::vector<nlohmann::json> replies;
  const vault::mcp::LineIo io{
      .read = [&](std::span<char> buffer) -> std::expected<std::size_t, std::error_code> {
        // Copies as much as the buffer holds, so a line longer than the buffer arrives over
        // several reads.
        const std::size_t n = std::min(buffer.size(), input.size() - at);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
        at += n;
        return n;
      },
      .write = [&](std::string_view line) -> std::error_code {
        std::lock_guard lock(mutex);
        // Each reply is parsed as JSON, so a reply line that is not valid JSON throws here.
        replies.push_back(nlohmann::json::parse(line));
        return {};
      }};
  // The over-long line must not end the session. Serving still succeeds once the input runs out
  // after that line.
  EXPECT_TRUE(vault::mcp::serve_session(answer, io, {.max_line = max_line}));
  return replies;
}

TEST(McpSessionLineLimit, TheParseErrorNamesTheConfiguredLimit) {
  const std::string handshake =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
      R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n";
  struct Case {
    std::size_t max_line;
    std::string limit;
  };
  // The limit is shown in the largest unit it fills exactly: 16u << 20 = 16777216 bytes reads as
  // "16 MiB", and 3u << 10 = 3072 as "3 KiB". 1000 is no whole number of KiB, so it is shown as
  // "1000 bytes".
  for (const Case& c : std::vector<Case>{{16u << 20, "16 MiB"}, {3u << 10, "3 KiB"}, {1000, "1000 bytes"}}) {
    // The padding alone is max_line bytes, so the whole line, envelope included, is longer than
    // the limit.
    const std::string too_long = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" +
                                 std::string(c.max_line, 'a') + "\"}}\n";
    const auto replies = replies_to(handshake + too_long, c.max_line);
    // Only two replies are expected: one to initialize and one parse error. The initialized
    // notification gets no reply.
    ASSERT_EQ(replies.size(), 2u) << c.limit;
    // The line is refused before it is parsed, so there is no id to answer under and the reply
    // carries a null id.
    EXPECT_EQ(replies[1]["id"], nullptr);
    EXPECT_EQ(replies[1]["error"]["code"], -32700);
    EXPECT_EQ(replies[1]["error"]["message"], "Parse error: message longer than " + c.limit);
  }
}

}  // namespace
