#pragma once
// The access frame: every tool call but `status` runs in it. A tool declares its access steps
// (agent_access/access.hpp) and its work; the frame runs the steps through agent access
// control's one entry, then the work on a connection borrowed from the pool, and turns the
// failures of the layers below into the call's JSON-RPC error. A tool call holds at most one
// pool connection at a time, and enters the commit group holding none (the locks below and
// their order: vault/db/write_lock.hpp).

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "vault/agent_access/access.hpp"
#include "vault/crypto/data_key.hpp"
#include "vault/db/error.hpp"
#include "vault/db/pool.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

// --- errors -------------------------------------------------------------------------------------

// -32603 "Database error: <the SQL library's text>".
inline RpcError database_error(const db::DbError& error) {
  return RpcError{kInternalError, "Database error: " + error.message};
}
template <typename T>
std::unexpected<RpcError> db_failure(const std::expected<T, db::DbError>& failed) {
  return std::unexpected(database_error(failed.error()));
}
inline RpcError decryption_error(std::string_view text) {
  return RpcError{kInternalError, "Decryption error: " + std::string(text)};
}

// What a tool's own work hands back: the reply text, or an error object.
using WorkResult = std::expected<std::string, RpcError>;

// The work on one borrowed connection; `key` is the state's data key, null when the tool does
// not ask for it.
using ToolWork = std::function<WorkResult(db::Connection& db, const crypto::DataKey* key)>;

struct ToolFrame {
  agent_access::AccessSteps access;
  bool needs_data_key = false;
  // Reads made in the checks' own transaction once they have granted; what they read may be
  // used only when the checks succeed.
  agent_access::GrantedReads in_grant = {};
};

// -32603 "Database not initialized" without a pool; the checks' refusal or failure; "Vault is
// locked" without a key when `needs_data_key`; otherwise the work's reply or error.
ToolOutcome run_tool(const McpHandler& handler, const ToolFrame& frame, const ToolWork& work);

}  // namespace vault::mcp
