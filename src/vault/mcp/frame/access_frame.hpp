#pragma once
// The access frame: the checks every tool call but `status` passes before its own work, and how
// the failures of the layers below become a tool call's JSON-RPC error. The decisions themselves
// are agent_access's; this unit runs them in order, on connections of the pool. A tool call holds
// at most one pool connection at a time, and enters the commit group holding none (the locks
// below and their order: vault/db/write_lock.hpp).

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/validators.hpp"
#include "vault/agent_permissions/permission.hpp"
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
// An access-control answer, unchanged.
inline RpcError to_rpc_error(const agent_access::AccessError& error) { return RpcError{error.code, error.message}; }
inline RpcError decryption_error(std::string_view text) {
  return RpcError{kInternalError, "Decryption error: " + std::string(text)};
}

// What a tool's own work hands back: the reply text, or an error object.
using WorkResult = std::expected<std::string, RpcError>;

// --- the checks ---------------------------------------------------------------------------------

// A connection from the pool; a pool that gives none in time is -32603 "Database error: <text>".
std::expected<db::PooledConnection, RpcError> borrow_connection(const db::Pool& pool);

// What the token gate let through: the pool, and the permissions it has just parsed from the
// token's row.
struct GatePassed {
  const db::Pool& pool;
  std::vector<agent_permissions::Permission> permissions;
};

// The token gate, on a borrowed connection. -32603 "Database not initialized" without a pool.
std::expected<GatePassed, RpcError> pass_token_gate(const McpHandler& handler);

// The gate, then the resource check for one project (agent_access::check_resource_access); on a
// grant, `then` reads in the check's transaction, and what it read may be used only when this
// succeeds.
std::expected<GatePassed, RpcError> pass_resource_checks(const McpHandler& handler, std::string_view project_id,
                                                         agent_access::ResourceKind kind,
                                                         agent_access::RequiredAccess access,
                                                         const agent_access::GrantedReads& then = {});

// One free-text field for the prompt-injection guard.
struct ScreenedField {
  std::string_view label;
  std::string_view text;
};

// The write policy for `tool` (when `confirm` is given), then the guard on each field in order,
// stopping at the first refusal.
std::expected<void, RpcError> pass_write_checks(const McpHandler& handler, std::string_view tool,
                                                std::string_view project_id, std::optional<bool> confirm,
                                                std::span<const ScreenedField> fields, bool allow_untrusted_input);

// --- the tools' own work ------------------------------------------------------------------------

// The work on one borrowed connection; `key` is the state's data key, null when the tool does
// not ask for it.
using ToolWork = std::function<WorkResult(db::Connection& db, const crypto::DataKey* key)>;

// -32603 "Database not initialized" without a pool, "Vault is locked" without a key when
// `needs_data_key`; otherwise the work's reply or error.
ToolOutcome run_work(const McpHandler& handler, bool needs_data_key, const ToolWork& work);

// The password-vault tools: the gate, the audit row, the read right on passwords (when asked),
// the rate limit (when asked). A refusal of the gate leaves no audit row; a refusal of the read
// right or of the rate limit does.
struct VaultToolSteps {
  std::string_view tool;      // the audit row's action and, when rate limited, the limiter's key
  std::string_view resource;  // the audit row's resource text
  bool needs_password_read = true;
  bool rate_limited = false;
  bool needs_data_key = false;
};
std::expected<void, RpcError> pass_vault_checks(const McpHandler& handler, const VaultToolSteps& steps);
ToolOutcome run_vault_tool(const McpHandler& handler, const VaultToolSteps& steps, const ToolWork& work);

// The schema tools: the gate and the resource check on schemas, for schemas_create the write
// policy, the guard on the tool's free text, then the work.
struct GuardedText {
  std::string_view label;
  std::string_view text;
  bool allow_untrusted_input = false;
};
struct SchemaToolSteps {
  std::string_view project_id;
  agent_access::RequiredAccess access = agent_access::RequiredAccess::Read;
  std::optional<bool> write_confirm;  // present: the write policy of schemas_create runs with it
  std::optional<GuardedText> guarded;
  bool needs_data_key = false;
};
ToolOutcome run_schema_tool(const McpHandler& handler, const SchemaToolSteps& steps, const ToolWork& work);

}  // namespace vault::mcp
