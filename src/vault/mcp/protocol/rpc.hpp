#pragma once
// What a tool call ends in: one reply text, or a JSON-RPC error object (code and message; this
// server never sets the error's data).

#include <expected>
#include <string>

#include "vault/crypto/rpc_error.hpp"

namespace vault::mcp {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// Every refusal of agent access control.
inline constexpr int kAccessDenied = -32001;

// {code, message}; the same type the crypto layer reports its failures in, so a tool passes
// them on unchanged.
using RpcError = crypto::RpcErrorInfo;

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
