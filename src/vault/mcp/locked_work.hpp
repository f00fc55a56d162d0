#pragma once
// The last steps of the schema and password-vault frames: the read side of the state lock, the
// pool and data-key tests, one pooled connection, and the tool's own work with the data key used
// in place. The lock is held until the reply or the error is built; the connection is borrowed
// under it (lock order: the state lock, then the pool).

#include <functional>

#include "vault/crypto/data_key.hpp"
#include "vault/db/connection.hpp"
#include "vault/mcp/rpc.hpp"
#include "vault/mcp/tool_work.hpp"

namespace vault::mcp {

class McpHandler;

// The tool's own work on one connection; `key` is the state's data key in place, null when the
// tool does not ask for it.
using ToolWork = std::function<WorkResult(db::Connection& db, const crypto::DataKey* key)>;

// -32603 "Database not initialized" without a pool, "Vault is locked" without a key when
// `needs_data_key`; otherwise the work's reply or error.
ToolOutcome run_locked_work(const McpHandler& handler, bool needs_data_key, const ToolWork& work);

}  // namespace vault::mcp
