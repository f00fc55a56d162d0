#pragma once
// The error object a failure becomes when an MCP tool reports it: a JSON-RPC code and a message,
// with no data. One type for every layer below the MCP server (the crypto layer, agent access
// control, the tools), so each passes the others' errors on unchanged.

#include <string>

namespace vault::crypto {

inline constexpr int kRpcInternalError = -32603;

struct RpcErrorInfo {
  int code = kRpcInternalError;
  std::string message;
  bool operator==(const RpcErrorInfo&) const = default;
};

}  // namespace vault::crypto
