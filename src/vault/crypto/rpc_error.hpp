#pragma once
// The error object a library failure becomes when an MCP tool reports it: a JSON-RPC code and a
// message, with no data.

#include <string>

namespace vault::crypto {

inline constexpr int kRpcInternalError = -32603;

struct RpcErrorInfo {
  int code = kRpcInternalError;
  std::string message;
  bool operator==(const RpcErrorInfo&) const = default;
};

}  // namespace vault::crypto
