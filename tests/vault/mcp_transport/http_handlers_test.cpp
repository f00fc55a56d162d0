// The transport's fixed answers and the JSON reader's refusals, without a server.

#include <gtest/gtest.h>

#include "vault/mcp_transport/http_transport.hpp"

namespace {

using namespace vault::mcp_transport;

// The body is compared byte for byte, with its keys in alphabetical order.
TEST(HttpHandlers, HealthDocumentIsFixed) {
  auto reply = health_handler();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, "application/json");
  EXPECT_EQ(reply.body,
            R"({"service":"keldris-mcp","status":"healthy","transports":["stdio","http"],"version":"2.2.0"})");
}

// Any body that parses gets the same -32601 reply with a null id. This holds for a request
// carrying id 5, a bare number, a padded string, duplicate keys and deep nesting, so no id is
// echoed back.
TEST(HttpHandlers, AnyJsonValueGetsTheFixedErrorWithNullId) {
  const char* expected =
      R"({"error":{"code":-32601,"message":"HTTP MCP JSON-RPC handling is unavailable in this runtime. Use stdio transport."},"id":null,"jsonrpc":"2.0"})";
  // 100000 opening brackets, then as many closing: the nesting depth must not make the parse fail.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (std::string body : {std::string(R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})"), std::string("42"),
                           std::string(" \"text\" \n"), std::string("null"), std::string(R"({"a":1,"a":2})"), deep}) {
    SCOPED_TRACE(body.substr(0, 40));
    auto reply = mcp_http_handler(body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, "application/json");
    EXPECT_EQ(reply.body, expected);
  }
}

// Empty input, an unclosed object, trailing text, a trailing comma, a non-UTF-8 byte in a string
// and single quotes all fail to parse. Each gets a 400 plain-text reply carrying the parser's
// message.
TEST(HttpHandlers, MalformedJsonIsRefusedWithTheParserText) {
  for (std::string body : {std::string(""), std::string("{"), std::string("{} x"), std::string("[1,]"),
                           std::string("\"\xff\""), std::string("{'a':1}")}) {
    SCOPED_TRACE(body);
    auto reply = mcp_http_handler(body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
    const std::string prefix = "Failed to parse the request body as JSON: ";
    ASSERT_TRUE(reply.body.starts_with(prefix)) << reply.body;
    EXPECT_GT(reply.body.size(), prefix.size());
    // The parser's message follows the prefix without the library's exception tag.
    EXPECT_FALSE(reply.body.substr(prefix.size()).starts_with("[json.exception")) << reply.body;
  }
}

// The media type is matched without regard to case. It may be application/json or a subtype ending
// in +json. Parameters are allowed only when well formed: a parameter without a value, an unclosed
// quote, trailing words, control bytes, non-ASCII bytes and a bare "+json" are refused.
TEST(HttpHandlers, ContentTypeMustNameJson) {
  struct Case {
    std::optional<std::string> value;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"application/json", true},
      {"Application/JSON", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"application/vnd.api+json", true},
      {"application/problem+JSON; q=1", true},
      {std::nullopt, false},
      {"", false},
      {"text/plain", false},
      {"application/jsonx", false},
      {"application/json-seq", false},
      {"application", false},
      {"application/", false},
      {"/json", false},
      {"application/json; charset", false},
      {"application/json; charset=\"utf-8", false},
      {"application/json garbage", false},
      {"application/json\x01", false},
      {"application/json; name=\xc3\xa9", false},
      {"application/+json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<missing>"));
    auto refused = refuse_content_type(c.value);
    EXPECT_EQ(!refused, c.accepted);
    // Every refusal is the same 415 plain-text reply.
    if (refused) {
      EXPECT_EQ(refused->status, 415);
      EXPECT_EQ(refused->content_type, "text/plain; charset=utf-8");
      EXPECT_EQ(refused->body, "Expected request with `Content-Type: application/json`");
    }
  }
}

// display puts a fixed prefix for each kind before the detail. A SocketAddress with its third
// field set prints its host in brackets, as in "[::1]:0".
TEST(HttpHandlers, TransportErrorTexts) {
  using K = TransportError::Kind;
  EXPECT_EQ(display({K::BindFailed, "Address already in use (os error 98)"}),
            "Failed to bind to address: Address already in use (os error 98)");
  EXPECT_EQ(display({K::Server, "boom"}), "Server error: boom");
  EXPECT_EQ(to_string(SocketAddress{"127.0.0.1", 8080, false}), "127.0.0.1:8080");
  EXPECT_EQ(to_string(SocketAddress{"::1", 0, true}), "[::1]:0");
}

}  // namespace
