/*
 * Holds an error code with its message, along with two JSON-RPC error codes.
 */
#pragma once
#include <string>
namespace vault::mcp {
struct RpcError {
  int code;
  std::string message;
};
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
}  // namespace vault::mcp
