#pragma once
// What a tool call ends in: one reply text, or a JSON-RPC error object (code and message; this
// server never sets the error's data).

#include <expected>
#include <string>

namespace vault::mcp {

// The JSON-RPC codes this server answers with; the one table of them. The layers below report
// failures of their own (a database error, a refusal of agent access control, a cipher's text),
// which the tools turn into these at their edge (frame/errors.hpp).
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// Every refusal of agent access control.
inline constexpr int kAccessDenied = -32001;

// A JSON-RPC error object as this server sends it: a code and a message, never data.
struct RpcError {
  int code = kInternalError;
  std::string message;
  bool operator==(const RpcError&) const = default;
};

// A successful tool call: exactly one text content item, not flagged as an error.
struct ToolReply {
  std::string text;
  bool operator==(const ToolReply&) const = default;
};

using ToolOutcome = std::expected<ToolReply, RpcError>;

inline std::unexpected<RpcError> rpc_error(int code, std::string message) {
  return std::unexpected(RpcError{code, std::move(message)});
}

}  // namespace vault::mcp
