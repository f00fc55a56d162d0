// One MCP message line, as the stdio session hands it over without its line feed: parse_message,
// then the reply line the server writes for it (the parsed params echoed as a result, or the
// error object). Input: the line's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "text/utf8.hpp"
#include "vault/mcp/protocol/jsonrpc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mcp = vault::mcp;
  auto message = mcp::parse_message(fuzz::as_text(data, size));
  std::string reply;
  if (message) {
    if (message->is_request && !message->id.is_string() && !message->id.is_number_integer()) {
      fuzz::broken("a request's id is neither a string nor an integer");
    }
    if (!message->is_request && !message->id.is_null())
      fuzz::broken("a notification carries an id");
    nlohmann::ordered_json echoed;
    echoed["method"] = message->method;
    echoed["params"] = nlohmann::ordered_json(message->params);
    reply = mcp::result_line(message->id, echoed);
  } else {
    const int code = message.error().error.code;
    // -32602 only for a member repeated inside params.
    if (code != mcp::kParseError && code != mcp::kInvalidRequest && code != mcp::kInvalidParams)
      fuzz::broken("an unexpected error code");
    reply = mcp::error_line(message.error().id, message.error().error);
  }
  // Every reply is one line of valid UTF-8 that reads back as a JSON-RPC response.
  if (reply.empty() || reply.find('\n') != reply.size() - 1)
    fuzz::broken("the reply is not one line");
  if (!text::is_valid_utf8(reply)) fuzz::broken("the reply is not valid UTF-8");
  auto back = mcp::parse_bounded_json(reply, mcp::kMaxJsonDepth + 8);
  if (!back || !back->is_object() || back->value("jsonrpc", "") != "2.0")
    fuzz::broken("the reply does not read back");
  return 0;
}
