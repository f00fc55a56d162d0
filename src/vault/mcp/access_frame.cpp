/*
 * Runs the access checks an MCP tool call needs, then the call's work, each step on connections
 * borrowed from the state's pool. pass_token_gate authenticates the agent token.
 * pass_resource_checks runs the gate and a resource check in one commit-group transaction, then
 * finishes what that check left pending. pass_write_checks applies the write policy and the
 * prompt-injection guard. run_vault_tool and run_schema_tool chain these checks with run_work, and
 * the first refusal or failure stops the chain as an RpcError.
 */
#include "vault/mcp/access_frame.hpp"

#include "vault/agent_access/audit.hpp"
#include "vault/agent_access/guard.hpp"
#include "vault/agent_access/policy.hpp"
#include "vault/agent_access/rate_limit.hpp"
#include "vault/agent_access/token_gate.hpp"

namespace vault::mcp {

// A pool that gives no connection becomes a database_error.
std::expected<db::PooledConnection, RpcError> borrow_connection(const db::Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(database_error(connection.error()));
  return std::move(*connection);
}

// The connection is local and serves only authentication; the returned GatePassed carries the pool
// and the granted permissions.
std::expected<GatePassed, RpcError> pass_token_gate(const McpHandler& handler) {
  const McpServerState& state = handler.state();
  if (!state.pool) return rpc_error(kInternalError, kNoDatabaseText);
  auto connection = borrow_connection(*state.pool);
  if (!connection) return std::unexpected(connection.error());
  auto granted = agent_access::authenticate_agent_token(**connection, state.token);
  if (!granted) return std::unexpected(to_rpc_error(granted.error()));
  return GatePassed{*state.pool, std::move(*granted)};
}

std::expected<GatePassed, RpcError> pass_resource_checks(const McpHandler& handler, std::string_view project_id,
                                                         agent_access::ResourceKind kind,
                                                         agent_access::RequiredAccess access,
                                                         const agent_access::GrantedReads& then) {
  const McpServerState& state = handler.state();
  if (!state.pool) return rpc_error(kInternalError, kNoDatabaseText);
  // The gate and the check share one transaction of the commit group, begun before the gate's
  // first read. What the check leaves for after the commit (an anomaly row, a revocation) is
  // written on a borrowed connection once that transaction has ended.
  agent_access::GatedAccess gated{.granted = {}};
  // If the group never ran the lambda, gated still holds its default, so the group's own error is
  // reported.
  bool ran_check = false;
  auto ran = state.pool->in_commit_group([&](db::Connection& connection) {
    gated = agent_access::check_gate_and_resource_access(connection, state.token, project_id, kind, access, then);
    ran_check = true;
  });
  // A refusal stands whatever became of the group's transaction. A grant is answered only once
  // its use count and tracking are committed: otherwise the call fails, and what `then` read is
  // not handed out.
  if (!ran_check) return std::unexpected(database_error(ran.error()));
  if (!gated.granted) return std::unexpected(to_rpc_error(gated.granted.error()));
  // A lost transaction fails a grant unless the pending access carries an answer; then
  // finish_resource_access decides the outcome.
  if (!ran && !gated.pending.answer) return std::unexpected(database_error(ran.error()));
  const agent_access::PendingAccess& pending = gated.pending;
  std::optional<db::PooledConnection> connection;
  // A connection is borrowed only when the pending work needs the database; otherwise
  // finish_resource_access receives null.
  if (pending.needs_database()) {
    auto borrowed = borrow_connection(*state.pool);
    if (!borrowed) return std::unexpected(borrowed.error());
    connection = std::move(*borrowed);
  }
  // A refusal here overrides the grant, even though the transaction has committed.
  if (auto valid = agent_access::finish_resource_access(connection ? &**connection : nullptr, pending); !valid) {
    return std::unexpected(to_rpc_error(valid.error()));
  }
  return GatePassed{*state.pool, std::move(*gated.granted)};
}

// The write policy runs only when confirm has a value. Each field is then screened in order and
// the first refusal stops the call. With no fields, nothing is screened.
std::expected<void, RpcError> pass_write_checks(const McpHandler& handler, std::string_view tool,
                                                std::string_view project_id, std::optional<bool> confirm,
                                                std::span<const ScreenedField> fields, bool allow_untrusted_input) {
  const McpServerState& state = handler.state();
  if (!state.pool) return rpc_error(kInternalError, kNoDatabaseText);
  auto connection = borrow_connection(*state.pool);
  if (!connection) return std::unexpected(connection.error());
  if (confirm) {
    if (auto allowed = agent_access::enforce_write_policy(**connection, tool, *confirm); !allowed) {
      return std::unexpected(to_rpc_error(allowed.error()));
    }
  }
  for (const auto& field : fields) {
    auto clean = agent_access::enforce_prompt_injection_guard(**connection, state.token, project_id, field.label,
                                                              field.text, allow_untrusted_input);
    if (!clean) return std::unexpected(to_rpc_error(clean.error()));
  }
  return {};
}

ToolOutcome run_work(const McpHandler& handler, bool needs_data_key, const ToolWork& work) {
  const McpServerState& state = handler.state();
  if (!state.pool) return rpc_error(kInternalError, kNoDatabaseText);
  // The key is tested before a connection is borrowed, so a locked vault fails without taking one
  // from the pool.
  if (needs_data_key && !state.data_key) return rpc_error(kInternalError, kVaultLockedText);
  auto db = borrow_connection(*state.pool);
  if (!db) return std::unexpected(db.error());
  // The work gets a null key when it does not ask for one, even if the state holds a key.
  auto reply = work(**db, needs_data_key ? &*state.data_key : nullptr);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return ToolReply{std::move(*reply)};
}

std::expected<void, RpcError> pass_vault_checks(const McpHandler& handler, const VaultToolSteps& steps) {
  auto passed = pass_token_gate(handler);
  if (!passed) return std::unexpected(passed.error());
  {
    auto db = borrow_connection(passed->pool);
    if (!db) return std::unexpected(db.error());
    // Every call that passed the gate leaves its audit row, also one the read right refuses.
    agent_access::write_audit_log(**db, steps.tool, steps.resource, handler.state().client_name);
    if (steps.needs_password_read) {
      if (auto right = agent_access::validate_password_read(**db, handler.state().token, passed->permissions); !right) {
        return std::unexpected(to_rpc_error(right.error()));
      }
    }
  }
  // The rate limit comes after the audit write, so a call it refuses has still left its audit row.
  if (steps.rate_limited) {
    if (auto admitted = agent_access::check_rate_limit(steps.tool); !admitted) {
      return std::unexpected(to_rpc_error(admitted.error()));
    }
  }
  return {};
}

ToolOutcome run_vault_tool(const McpHandler& handler, const VaultToolSteps& steps, const ToolWork& work) {
  // run_work borrows a new connection for the work; the checks' connections are already gone.
  if (auto passed = pass_vault_checks(handler, steps); !passed) return std::unexpected(std::move(passed.error()));
  return run_work(handler, steps.needs_data_key, work);
}

ToolOutcome run_schema_tool(const McpHandler& handler, const SchemaToolSteps& steps, const ToolWork& work) {
  // No `then` reads are passed, so the check only decides access.
  auto passed = pass_resource_checks(handler, steps.project_id, agent_access::ResourceKind::Schemas, steps.access);
  if (!passed) return std::unexpected(std::move(passed.error()));
  // Write checks run only for a confirm flag or a guarded field. They always run under the tool
  // name "schemas_create".
  if (steps.write_confirm || steps.guarded) {
    std::vector<ScreenedField> fields;
    if (steps.guarded) fields.push_back({steps.guarded->label, steps.guarded->text});
    // Untrusted input is allowed only when a guarded field exists and asks for it.
    const bool allow = steps.guarded && steps.guarded->allow_untrusted_input;
    if (auto allowed = pass_write_checks(handler, "schemas_create", steps.project_id, steps.write_confirm, fields, allow);
        !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
  }
  return run_work(handler, steps.needs_data_key, work);
}

}  // namespace vault::mcp
