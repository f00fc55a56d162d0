// The stdio server's framing: the handshake, malformed lines after it, the end of input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp_process.hpp"

namespace {

using namespace mcp_test;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// Parses each output line as one JSON value. A line that is not JSON makes json::parse throw and
// fails the test, so standard output must carry nothing but reply lines.
std::vector<json> replies(const std::string& out) {
  std::vector<json> parsed;
  for (const auto& line : lines_of(out)) parsed.push_back(json::parse(line));
  return parsed;
}

// Builds `depth` nested empty arrays, e.g. nested(2) is "[[]]", which adds 2 levels to the object
// that holds it.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The expected skeleton of an error reply, carrying only the code. It is compared with replies
// passed through `without_message`.
json error_reply(const json& id, int code) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}}}}; }

// The reply without its error message, which is ours to word.
json without_message(json reply) {
  // Only error replies lose a member; a reply with a result passes through unchanged. The reply is
  // taken by value, so the caller's copy stays whole.
  if (reply.contains("error")) reply["error"].erase("message");
  return reply;
}

TEST(McpFraming, MalformedLinesAfterTheHandshakeEachGetTheirErrorAndServingGoesOn) {
  vault_test::VaultFixture vault;
  // 20u << 20 bytes is 20 MiB of padding, past the 16 MiB line limit, so this otherwise valid ping
  // is refused as unreadable, with a null id.
  const std::string huge = R"({"jsonrpc":"2.0","id":99,"method":"ping","params":{"pad":")" + std::string(20u << 20, 'a') + "\"}}";
  // 127 levels inside the message object: 128 in all, the most a message may have.
  const std::string deepest_allowed = R"({"jsonrpc":"2.0","id":10,"method":"ping","params":{"a":)" + nested(126) + "}}";
  // The expected replies map line by line. Broken JSON, the oversized line, the nested(200) line
  // and the bad UTF-8 line each get -32700 with a null id, because their ids (99, 3, 4) cannot be
  // read, and 1e400 gets the same. The batch gets -32600 with a null id. The missing method (id 6)
  // and the wrong version (id 8) get -32600 with their ids. The blank line and the notification
  // get no reply, and ids 10 and "last" succeed.
  const std::string input = handshake() +
                            "{not json\n" +                                                     // broken JSON
                            huge + "\n" +                                                       // over 16 MiB
                            R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"a":)" + nested(200) + "}}\n" +
                            "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"p\xff\"}\n" +           // invalid UTF-8
                            R"([{"jsonrpc":"2.0","id":5,"method":"ping"}])" "\n" +              // a batch
                            R"({"jsonrpc":"2.0","id":6})" "\n" +                                // no method
                            R"({"jsonrpc":"2.0","id":7,"method":"ping","x":1e400})" "\n" +      // number overflow
                            R"({"jsonrpc":"1.0","id":8,"method":"ping"})" "\n" +                // wrong version
                            "\n" +                                                              // blank: ignored
                            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})" "\n" +
                            deepest_allowed + "\n" +
                            R"({"jsonrpc":"2.0","id":"last","method":"ping"})" "\n";
  // Default environment: the vault stays locked, which ping does not need.
  const auto r = mcp(vault, input);
  EXPECT_EQ(r.status, 0);
  auto got = replies(r.out);
  ASSERT_FALSE(got.empty());
  // The initialize reply is checked first. The remaining replies may come in any order, hence the
  // unordered match below.
  EXPECT_EQ(got.front()["id"], 0);  // the initialize reply
  got.erase(got.begin());
  std::vector<json> stripped;
  for (const auto& reply : got) stripped.push_back(without_message(reply));
  // ping succeeds with an empty object as its result.
  const json ok = json::object();
  EXPECT_THAT(stripped, UnorderedElementsAreArray({
                            error_reply(nullptr, -32700),
                            error_reply(nullptr, -32700),
                            error_reply(nullptr, -32700),
                            error_reply(nullptr, -32700),
                            error_reply(nullptr, -32600),
                            error_reply(6, -32600),
                            error_reply(nullptr, -32700),
                            error_reply(8, -32600),
                            json{{"jsonrpc", "2.0"}, {"id", 10}, {"result", ok}},
                            json{{"jsonrpc", "2.0"}, {"id", "last"}, {"result", ok}},
                        }));
  // No reply quotes what it could not read.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("aaaa")));
  // Error messages never echo the input: neither the padding nor the broken line's text may appear
  // anywhere in the output.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("not json")));
}

TEST(McpFraming, RepliesAreCompactLinesWithExactlyTheirMembers) {
  vault_test::VaultFixture vault;
  const auto r = mcp(vault, handshake() + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" +
                                R"({"jsonrpc":"2.0","id":"s","method":"prompts/get","params":{"name":"x"}})" "\n");
  EXPECT_EQ(r.status, 0);
  const auto lines = lines_of(r.out);
  // Three lines: the initialize reply, the ping reply and the prompts/get error.
  ASSERT_EQ(lines.size(), 3u);
  // Compared as exact strings, so compact output and member order (jsonrpc, id, then result or
  // error) are pinned. prompts/get is not served, so it gets the JSON-RPC code -32601, with the
  // method name as its message.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
              UnorderedElementsAreArray({R"({"jsonrpc":"2.0","id":1,"result":{}})",
                                         R"({"jsonrpc":"2.0","id":"s","error":{"code":-32601,"message":"prompts/get"}})"}));
  // Only a prefix is pinned, because the instructions text goes on past it.
  EXPECT_THAT(lines[0], ::testing::StartsWith(
                            R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
                            R"("serverInfo":{"name":"keldris","version":"2.2.0"},"instructions":"Keldris MCP Server - )"));
}

TEST(McpFraming, TheHandshakeAnswersWithTheOlderOfTheTwoVersions) {
  vault_test::VaultFixture vault;
  // A newer version asked for is answered with the server's own (2025-03-26 gives 2024-11-05),
  // while an equal or older one is echoed back (2024-10-07 stays 2024-10-07).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2025-03-26", "2024-11-05"}, {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2024-10-07"}};
  for (const auto& [asked, answered] : cases) {
    const auto r = mcp(vault, initialize_line(asked));
    // The input ended before the initialized notification: a failed handshake.
    EXPECT_EQ(r.status, 1);
    // at(0) throws when no reply came, which fails the test instead of reading past the end.
    EXPECT_EQ(replies(r.out).at(0)["result"]["protocolVersion"], answered);
  }
}

TEST(McpFraming, AFailedHandshakeEndsWithTheFailureLineAndStatus1) {
  vault_test::VaultFixture vault;
  struct Case {
    std::string input;
    std::string text;
  };
  // Even a full handshake after an early tools/list does not rescue it, and a line that is not
  // JSON counts as a first message that is not an initialize request.
  const std::vector<Case> cases = {
      {"", "connection closed before the initialize request"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n", "the first message is not an initialize request"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n" + handshake(), "the first message is not an initialize request"},
      {"garbage\n", "the first message is not an initialize request"},
      {initialize_line(), "connection closed before the initialized notification"},
      {initialize_line() + R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n",
       "expected the initialized notification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = mcp(vault, c.input);
    EXPECT_EQ(r.status, 1);
    // Only the last line of standard error is compared, wrapped in the red marker by `red`.
    EXPECT_EQ(lines_of(r.err).back(), red("MCP server error: " + c.text));
  }
  // A ping while waiting for the notification is answered.
  const auto r = mcp(vault, initialize_line() + R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" +
                                R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  EXPECT_EQ(r.status, 0);
  // Index 1 because index 0 is the initialize reply.
  EXPECT_EQ(replies(r.out).at(1), (json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}}));
}

TEST(McpFraming, TheEndOfInputWaitsForEveryRequestInFlight) {
  vault_test::VaultFixture vault;
  std::string input = handshake();
  const int count = 200;  // more than may be in flight at once: reading pauses, nothing is lost
  // Each call passes `credential_id` as an integer where a string is expected. Every call
  // therefore fails at parameter decoding, with a message that names its own id.
  for (int i = 1; i <= count; ++i) {
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"tools/call","params":{"name":"get_totp","arguments":{"credential_id":)" +
             std::to_string(i) + "}}}\n";
  }
  const auto r = mcp(vault, input);
  EXPECT_EQ(r.status, 0);
  auto got = replies(r.out);
  // One reply per call, plus the initialize reply.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count) + 1);
  std::set<int> ids;
  for (std::size_t i = 1; i < got.size(); ++i) {
    const int id = got[i]["id"];
    ids.insert(id);
    EXPECT_EQ(got[i]["error"]["message"],
              "failed to deserialize parameters: invalid type: integer `" + std::to_string(id) + "`, expected a string");
  }
  // Together with the size check above, 200 distinct ids among 200 call replies means each id was
  // answered exactly once.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(count));
}

}  // namespace

namespace {

// A message that names a member twice, anywhere, is refused before anything of it runs: no later
// value overrules the one a host may have checked. Inside params the refusal is -32602, in the
// envelope -32600; nothing is exported, counted or audited.
TEST(McpFraming, AMessageThatRepeatsAMemberIsRefusedAndRunsNothing) {
  vault_test::VaultFixture vault;
  // p1 holds the only secret and the token is read-write on p1. p2 exists so that a repeated
  // project_id could redirect a call to it.
  vault.project({.id = "p1"});
  vault.project({.id = "p2"});
  vault.secret({.project_id = "p1", .key_name = "ALPHA", .value = "alpha-secret-value"});
  vault.agent_token({.token = kToken, .project_id = "p1", .permissions = "rw"});
  // `id` is the id the refusal must carry, `code` its error code, and `name` the repeated member
  // named in the message.
  struct Case {
    std::string line;
    json id;
    int code;
    std::string name;
  };
  // Repeats inside arguments (ids 1 and 2), nested deeper inside them (3), of name and of
  // arguments in params (4 and 5), of method in the envelope (6), and of id itself (7 and 8),
  // which is answered with a null id.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"secrets_set","arguments":{"project_id":"p1","key":"K","value":"v","project_id":"p2"}}})",
       1, -32602, "project_id"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"arguments":{"project_id":"p1","project_id":"p1"},"name":"secrets_list"}})",
       2, -32602, "project_id"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"secrets_list","arguments":{"project_id":"p1","nested":{"a":1,"a":2}}}})",
       3, -32602, "a"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"secrets_list","arguments":{"project_id":"p1","format":"json"},"name":"env_export"}})",
       4, -32602, "name"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"env_export","arguments":{"project_id":"p2"},"arguments":{"project_id":"p1"}}})",
       5, -32602, "arguments"},
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":{"name":"env_export","arguments":{"project_id":"p1"}},"method":"tools/call"})",
       6, -32600, "method"},
      {R"({"jsonrpc":"2.0","id":7,"id":8,"method":"tools/call","params":{"name":"env_export","arguments":{"project_id":"p1"}}})",
       nullptr, -32600, "id"},
  };
  std::string input = handshake();
  for (const auto& c : cases) input += c.line + "\n";
  // A notification that repeats a member gets no reply.
  input += R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"requestId":2}})" "\n";
  // The vault is unlocked, so each call could have read and written had it run, which gives the
  // zero counts below their meaning.
  const auto r = mcp(vault, input, vault_test::VaultFixture::with_key_env(test_support::base_env()));
  EXPECT_EQ(r.status, 0) << r.err;
  auto got = replies(r.out);
  ASSERT_EQ(got.size(), cases.size() + 1);  // and the initialize reply
  got.erase(got.begin());
  std::vector<json> expected;
  for (const auto& c : cases) {
    // Repeats inside params are reported as failed parameter decoding (-32602). Repeats in the
    // envelope are reported as an invalid request (-32600).
    const std::string message = c.code == -32602 ? "failed to deserialize parameters: duplicate field `" + c.name + "`"
                                                 : "Invalid request: duplicate field `" + c.name + "`";
    expected.push_back(json{{"jsonrpc", "2.0"}, {"id", c.id}, {"error", {{"code", c.code}, {"message", message}}}});
  }
  EXPECT_THAT(got, UnorderedElementsAreArray(expected));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("alpha-secret-value")));
  // Only the fixture's ALPHA is there, so the refused secrets_set in case 1 added nothing.
  EXPECT_EQ(vault.count("secrets"), 1);
  EXPECT_EQ(vault.count("audit_log"), 0);
  // A token use_count of 0 shows that no call was counted against the token.
  auto uses = vault.db().prepare("SELECT use_count FROM agent_tokens").value();
  ASSERT_TRUE(uses.step().value());
  EXPECT_EQ(uses.row().integer(0).value(), 0);
}

// An initialize request that repeats a member is refused like any other message, and the start
// fails: the handshake never took place.
TEST(McpFraming, AnInitializeThatRepeatsAMemberIsRefused) {
  vault_test::VaultFixture vault;
  const std::vector<std::pair<std::string, json>> cases = {
      {R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05","protocolVersion":"2024-10-07","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
       json{{"code", -32602}, {"message", "failed to deserialize parameters: duplicate field `protocolVersion`"}}},
      {R"({"jsonrpc":"2.0","id":0,"method":"ping","method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
       json{{"code", -32600}, {"message", "Invalid request: duplicate field `method`"}}},
  };
  for (const auto& [line, error] : cases) {
    SCOPED_TRACE(line);
    // The initialized notification follows, but the start still fails because the refused
    // initialize never counted as one.
    const auto r = mcp(vault, line + "\n" R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err).back(), red("MCP server error: the first message is not an initialize request"));
    const auto got = replies(r.out);
    // Exactly one reply, the refusal of the initialize line; the notification gets none.
    ASSERT_EQ(got.size(), 1u) << r.out;
    EXPECT_EQ(got[0], (json{{"jsonrpc", "2.0"}, {"id", 0}, {"error", error}}));
  }
}

}  // namespace
