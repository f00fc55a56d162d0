#pragma once
// The steps the five password-vault tools share: the token gate (which caches the token's
// permissions), the read right on passwords, the audit row, the rate limit, and then the read
// lock, the pool and data-key tests and one statement's work.

#include <expected>
#include <string_view>
#include <vector>

#include "vault/agent_access/token_gate.hpp"
#include "vault/agent_permissions/permission.hpp"
#include "vault/db/connection.hpp"
#include "vault/mcp/locked_work.hpp"
#include "vault/mcp/rpc.hpp"

namespace vault::mcp {

class McpHandler;

struct VaultToolSteps {
  std::string_view tool;      // the audit row's action and, when rate limited, the limiter's key
  std::string_view resource;  // the audit row's resource text
  bool needs_password_read = true;
  bool rate_limited = false;
  bool needs_data_key = false;
};

// The access steps: gate, audit row, read right (when asked), rate limit (when asked). A refusal
// of the gate leaves no audit row; a refusal of the read right or the rate limit does.
std::expected<void, RpcError> pass_vault_access(const McpHandler& handler, const VaultToolSteps& steps);

// The access steps, then the work under the read lock.
ToolOutcome run_vault_tool(const McpHandler& handler, const VaultToolSteps& steps, const ToolWork& work);

// The read right of the vault tools on passwords for the configured token: its `passwords`
// override decides when present; otherwise a passwords entry in the permissions the gate has
// just parsed (only a scoped entry names passwords: the default rights never do). A present but malformed override refuses, and so does a token row gone since the gate
// ("Invalid or expired token"). Refusal: -32001 "Token does not have 'r'
// permission for passwords (has: '<override, else the token's permission text>')".
std::expected<void, RpcError> require_password_read(db::Connection& db, const agent_access::AgentToken& token,
                                                    const std::vector<agent_permissions::Permission>& permissions);

}  // namespace vault::mcp
