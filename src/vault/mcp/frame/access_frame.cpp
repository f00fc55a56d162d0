#include "vault/mcp/frame/access_frame.hpp"

#include "vault/agent_access/audit.hpp"
#include "vault/agent_access/guard.hpp"
#include "vault/agent_access/policy.hpp"
#include "vault/agent_access/rate_limit.hpp"
#include "vault/agent_access/token_gate.hpp"

namespace vault::mcp {

std::expected<db::PooledConnection, RpcError> borrow_connection(const db::Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(database_error(connection.error()));
  return std::move(*connection);
}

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
  auto granted = agent_access::check_resource_access(*state.pool, state.token, project_id, kind, access, then);
  if (!granted) return std::unexpected(to_rpc_error(granted.error()));
  return GatePassed{*state.pool, std::move(*granted)};
}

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
  if (needs_data_key && !state.data_key) return rpc_error(kInternalError, kVaultLockedText);
  auto db = borrow_connection(*state.pool);
  if (!db) return std::unexpected(db.error());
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
  if (steps.rate_limited) {
    if (auto admitted = agent_access::check_rate_limit(steps.tool); !admitted) {
      return std::unexpected(to_rpc_error(admitted.error()));
    }
  }
  return {};
}

ToolOutcome run_vault_tool(const McpHandler& handler, const VaultToolSteps& steps, const ToolWork& work) {
  if (auto passed = pass_vault_checks(handler, steps); !passed) return std::unexpected(std::move(passed.error()));
  return run_work(handler, steps.needs_data_key, work);
}

ToolOutcome run_schema_tool(const McpHandler& handler, const SchemaToolSteps& steps, const ToolWork& work) {
  auto passed = pass_resource_checks(handler, steps.project_id, agent_access::ResourceKind::Schemas, steps.access);
  if (!passed) return std::unexpected(std::move(passed.error()));
  if (steps.write_confirm || steps.guarded) {
    std::vector<ScreenedField> fields;
    if (steps.guarded) fields.push_back({steps.guarded->label, steps.guarded->text});
    const bool allow = steps.guarded && steps.guarded->allow_untrusted_input;
    if (auto allowed = pass_write_checks(handler, "schemas_create", steps.project_id, steps.write_confirm, fields, allow);
        !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
  }
  return run_work(handler, steps.needs_data_key, work);
}

}  // namespace vault::mcp
