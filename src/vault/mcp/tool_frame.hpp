#pragma once
// The checks every tool call but `status` runs before its own work, in one place, keeping the
// server's lock order: the state's read lock is held only while copying out of it, a pool
// connection is borrowed only for the statements of one step and given back before the state
// lock is asked for again, and the token gate's permission update takes the write lock with
// neither held.

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/validators.hpp"
#include "vault/agent_permissions/permission.hpp"
#include "vault/db/pool.hpp"
#include "vault/mcp/rpc.hpp"
#include "vault/mcp/state.hpp"
#include "vault/mcp/tool_errors.hpp"

namespace vault::mcp {

// The token's permissions as the gate last parsed them.
struct PermissionCache {
  std::vector<agent_permissions::Permission> permissions;
};

// A connection from the pool; a pool that gives none in time is -32603 "Database error: <text>".
std::expected<db::PooledConnection, RpcError> borrow_connection(const db::Pool& pool);

// What the token gate let through: the pool and token for the checks that follow, and the
// permissions it has just parsed from the token's row (never another call's cached list).
struct GatePassed : PoolAndToken {
  std::shared_ptr<const PermissionCache> permissions;
};

// The token gate: pool and token copied under the read lock, the gate asked on a borrowed
// connection, the connection given back, then the token's permissions cached under the write
// lock.
std::expected<GatePassed, RpcError> pass_token_gate(const McpHandler& handler);

// The gate, then the resource validator for one project, in one transaction. `then` reads in it
// once the validator has granted; what it read may be used only when the checks pass.
std::expected<PoolAndToken, RpcError> pass_resource_checks(const McpHandler& handler, std::string_view project_id,
                                                           agent_access::ResourceKind kind,
                                                           agent_access::RequiredAccess access,
                                                           const agent_access::GrantedReads& then = {});

// One free-text field for the prompt-injection guard.
struct ScreenedField {
  std::string_view label;
  std::string_view text;
};

// The write policy for `tool`, then the guard on each field in order, stopping at the first
// refusal.
std::expected<void, RpcError> pass_write_checks(const PoolAndToken& access, std::string_view tool,
                                                std::string_view project_id, bool confirm,
                                                std::span<const ScreenedField> fields, bool allow_untrusted_input);

}  // namespace vault::mcp
