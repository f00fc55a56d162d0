#pragma once
// Stand-in until the server core lands: the same names as its rpc.hpp.
#include <expected>
#include <string>
namespace vault::mcp {
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
struct RpcError {
  int code = kInternalError;
  std::string message;
  bool operator==(const RpcError&) const = default;
};
}  // namespace vault::mcp
