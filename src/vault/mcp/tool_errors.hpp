#pragma once
// How the failures of the layers below become a tool call's JSON-RPC error.

#include "vault/agent_access/access_error.hpp"
#include "vault/db/error.hpp"
#include "vault/mcp/rpc.hpp"

namespace vault::mcp {

// -32603 "Database error: <the SQL library's text>".
inline RpcError database_error(const db::DbError& error) {
  return RpcError{kInternalError, "Database error: " + error.message};
}

// An access-control answer, unchanged.
inline RpcError to_rpc_error(const agent_access::AccessError& error) { return RpcError{error.code, error.message}; }

}  // namespace vault::mcp
