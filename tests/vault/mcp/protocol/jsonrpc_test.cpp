// Reading one message line: a member given twice anywhere refuses the message before anything
// of it is served, with the error of where it sits, and the size a parsed message is held at.

#include "vault/mcp/protocol/jsonrpc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using vault::mcp::parse_message;

struct Case {
  std::string line;
  json id;           // of the reply
  int code;          // 0: the message is read and served
  std::string name;  // the member named as repeated
  bool answered = true;
};

std::string envelope_refusal(const std::string& name) { return "Invalid request: duplicate field `" + name + "`"; }
std::string params_refusal(const std::string& name) {
  return "failed to deserialize parameters: duplicate field `" + name + "`";
}

TEST(McpMessage, ARepeatedMemberAnywhereRefusesTheMessage) {
  const std::vector<Case> cases = {
      // Inside params, at any depth and for any method: -32602.
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"secrets_list","arguments":{},"name":"env_export"}})",
       1, -32602, "name"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"env_export","arguments":{"project_id":"a"},"arguments":{"project_id":"b"}}})",
       2, -32602, "arguments"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"x","arguments":{"list":[{"deep":{"a":1,"a":2}}]}}})",
       3, -32602, "a"},
      {R"({"jsonrpc":"2.0","id":"p","method":"ping","params":{"_meta":{"k":1,"k":1}}})", "p", -32602, "k"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"b":1,"a":1,"a":2,"b":2}})", 4, -32602, "a"},
      // Elsewhere, the envelope: -32600.
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","method":"tools/call","params":{"name":"env_export"}})", 5, -32600,
       "method"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"a"},"params":{"name":"b"}})", 6, -32600,
       "params"},
      {R"({"jsonrpc":"2.0","jsonrpc":"2.0","id":7,"method":"ping"})", 7, -32600, "jsonrpc"},
      {R"({"jsonrpc":"2.0","id":8,"method":"ping","extra":{"x":[{"y":1,"y":2}]}})", 8, -32600, "y"},
      // Both: the envelope's wins, whichever comes first.
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"n":1,"n":2},"method":"ping"})", 9, -32600, "method"},
      {R"({"params":{"n":1,"n":2},"jsonrpc":"2.0","id":10,"x":1,"x":2,"method":"ping"})", 10, -32600, "x"},
      // The id itself repeated, or not usable: no id to answer under.
      {R"({"jsonrpc":"2.0","id":11,"id":11,"method":"ping"})", nullptr, -32600, "id"},
      {R"({"jsonrpc":"2.0","id":12,"method":"ping","id":"twelve"})", nullptr, -32600, "id"},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping","method":"ping"})", nullptr, -32600, "method"},
      // The repeat refuses before the envelope's other faults are looked at.
      {R"({"jsonrpc":"1.0","jsonrpc":"2.0","id":13,"method":"ping"})", 13, -32600, "jsonrpc"},
      // A notification that repeats a member is refused and not answered.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized","method":"tools/call"})", nullptr, -32600, "method",
       false},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"requestId":2}})", nullptr, -32602,
       "requestId", false},
      // The same name in different objects is no repeat.
      {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"x","arguments":{"a":{"name":1},"b":{"name":1}}}})",
       14, 0, ""},
      {R"({"jsonrpc":"2.0","id":15,"method":"ping","params":{"id":1,"method":"x","jsonrpc":"1"}})", 15, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto message = parse_message(c.line);
    if (c.code == 0) {
      ASSERT_TRUE(message.has_value()) << message.error().error.message;
      EXPECT_EQ(message->id, c.id);
      continue;
    }
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().id, c.id);
    EXPECT_EQ(message.error().error.code, c.code);
    EXPECT_EQ(message.error().error.message, c.code == -32602 ? params_refusal(c.name) : envelope_refusal(c.name));
    EXPECT_EQ(message.error().answered, c.answered);
  }
}

// Broken JSON stays a parse error, whatever it repeated before it broke off.
TEST(McpMessage, BrokenJsonIsAParseErrorEvenAfterARepeat) {
  const auto message = parse_message(R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping",)");
  ASSERT_FALSE(message.has_value());
  EXPECT_EQ(message.error().error.code, -32700);
  EXPECT_EQ(message.error().id, nullptr);
}

// What a message is held at: at least its text, and many times the text for a value of many small
// members, which take far more memory parsed than written.
TEST(McpMessage, TheFootprintCoversTheParsedValue) {
  const std::string big = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"pad":")" +
                          std::string(100000, 'a') + "\"}}}";
  const auto one_text = parse_message(big);
  ASSERT_TRUE(one_text.has_value());
  EXPECT_GE(one_text->footprint, big.size());
  EXPECT_LT(one_text->footprint, big.size() + 4096);

  std::string many = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"pad":[)";
  for (int i = 0; i < 10000; ++i) many += i == 0 ? "[]" : ",[]";
  many += "]}}}";
  const auto small_values = parse_message(many);
  ASSERT_TRUE(small_values.has_value());
  EXPECT_GE(small_values->footprint, 10000u * 32);  // each empty array takes far more than its 3 bytes
}

}  // namespace
