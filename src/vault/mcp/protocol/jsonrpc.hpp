#pragma once
// JSON-RPC 2.0 messages as lines: reading one incoming line into a request or notification
// (bounded nesting depth, linear-time parse, every failure an error object, never an exception),
// and writing one response as one compact line of valid UTF-8.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

inline constexpr std::size_t kMaxJsonDepth = 128;

struct IncomingMessage {
  bool is_request = false;  // false: a notification (no "id"), which gets no reply
  nlohmann::json id;        // a string or an integer for requests
  std::string method;
  nlohmann::json params;  // an object or array; null when absent
  // About the bytes the message took in memory once parsed (never less than its line's length):
  // what holding it costs while it waits for its answer.
  std::size_t footprint = 0;
};

// A message that cannot be served: the error to answer with, under `id` (null when the message
// carries no usable id).
struct MessageFault {
  nlohmann::json id;
  RpcError error;
  bool answered = true;  // false for a notification that repeats a member: it gets no reply
};

// Parses one line. Not JSON (broken text, invalid UTF-8, deeper than kMaxJsonDepth, a number out
// of range): -32700 with id null. JSON that is no request or notification (a batch array, no
// method, a bad "jsonrpc" or id): -32600 with the id when it has a usable one. A member given
// twice in one object, at any depth, refuses the message, so that no later value overrules an
// earlier one: inside "params", -32602 "failed to deserialize parameters: duplicate field
// `<name>`"; anywhere else (the envelope, which wins when both repeat), -32600 "Invalid request:
// duplicate field `<name>`"; each names the first member repeated. The reply's id is null when
// "id" itself is repeated; a notification that repeats a member is not answered.
std::expected<IncomingMessage, MessageFault> parse_message(std::string_view line);

// Parses JSON text with the depth bound; nothing when it is not JSON.
std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text, std::size_t max_depth);

// One response line (with its line feed): {"jsonrpc":"2.0","id":...,"result":...} or
// {"jsonrpc":"2.0","id":...,"error":{"code":...,"message":...}}. A result that holds text which
// is not valid UTF-8 is answered with -32603 instead.
std::string result_line(const nlohmann::json& id, nlohmann::ordered_json result);
std::string error_line(const nlohmann::json& id, const RpcError& error);

}  // namespace vault::mcp
