#include "vault/mcp/tool_frame.hpp"

#include <memory>
#include <optional>

#include "vault/agent_access/guard.hpp"
#include "vault/agent_access/policy.hpp"
#include "vault/agent_access/token_gate.hpp"

namespace vault::mcp {

std::expected<db::PooledConnection, RpcError> borrow_connection(const db::Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(database_error(connection.error()));
  return std::move(*connection);
}

namespace {

// The gate asked on `db`; what it granted is returned for the caller to cache once `db` is back.
std::expected<std::shared_ptr<const PermissionCache>, RpcError> ask_token_gate(db::Connection& db,
                                                                              const agent_access::AgentToken& token) {
  auto granted = agent_access::authenticate_agent_token(db, token);
  if (!granted) return std::unexpected(to_rpc_error(granted.error()));
  return std::make_shared<const PermissionCache>(PermissionCache{std::move(*granted)});
}

}  // namespace

std::expected<GatePassed, RpcError> pass_token_gate(const McpHandler& handler) {
  auto access = pool_and_token(handler);
  if (!access) return std::unexpected(access.error());
  GatePassed passed{std::move(*access), nullptr};
  {
    auto connection = borrow_connection(passed.pool);
    if (!connection) return std::unexpected(connection.error());
    auto granted = ask_token_gate(**connection, passed.token);
    if (!granted) return std::unexpected(granted.error());
    passed.permissions = std::move(*granted);
  }
  cache_permissions(handler, passed.permissions);
  return passed;
}

std::expected<PoolAndToken, RpcError> pass_resource_checks(const McpHandler& handler, std::string_view project_id,
                                                           agent_access::ResourceKind kind,
                                                           agent_access::RequiredAccess access,
                                                           const agent_access::GrantedReads& then) {
  auto passed = pool_and_token(handler);
  if (!passed) return std::unexpected(passed.error());
  // The gate and the resource check run in the pool's commit group: one transaction, begun
  // before the gate's first read, that the checks of calls made at the same time share, so that
  // their counter writes commit together. What the check leaves for after the commit (anomaly
  // rows, a revocation) is written on a borrowed connection once the transaction has ended. The
  // permissions are cached with no connection held (the state lock is never waited for while
  // one is), and before the check's own answer is returned, as when the two steps ran apart.
  agent_access::GatedAccess gated{.granted = {}};
  bool ran_check = false;
  auto ran = passed->pool.in_commit_group([&](db::Connection& connection) {
    gated = agent_access::check_gate_and_resource_access(connection, passed->token, project_id, kind, access, then);
    ran_check = true;
  });
  // A refusal stands whatever became of the group's transaction. A grant is answered only once
  // its use count and tracking are committed: otherwise the call fails, and what `then` read is
  // not handed out.
  if (!ran_check) return std::unexpected(database_error(ran.error()));
  if (!gated.granted) return std::unexpected(to_rpc_error(gated.granted.error()));
  if (!ran && !gated.pending.answer) return std::unexpected(database_error(ran.error()));
  auto granted = std::make_shared<const PermissionCache>(PermissionCache{std::move(*gated.granted)});
  const agent_access::PendingAccess& pending = gated.pending;
  std::expected<void, RpcError> checked;
  {
    std::optional<db::PooledConnection> connection;
    if (pending.needs_database()) {
      auto borrowed = borrow_connection(passed->pool);
      if (!borrowed) return std::unexpected(borrowed.error());
      connection = std::move(*borrowed);
    }
    if (auto valid = agent_access::finish_resource_access(connection ? &**connection : nullptr, pending); !valid) {
      checked = std::unexpected(to_rpc_error(valid.error()));
    }
  }
  cache_permissions(handler, std::move(granted));
  if (!checked) return std::unexpected(std::move(checked.error()));
  return passed;
}

std::expected<void, RpcError> pass_write_checks(const PoolAndToken& access, std::string_view tool,
                                                std::string_view project_id, bool confirm,
                                                std::span<const ScreenedField> fields, bool allow_untrusted_input) {
  auto connection = borrow_connection(access.pool);
  if (!connection) return std::unexpected(connection.error());
  if (auto allowed = agent_access::enforce_write_policy(**connection, tool, confirm); !allowed) {
    return std::unexpected(to_rpc_error(allowed.error()));
  }
  for (const auto& field : fields) {
    auto clean = agent_access::enforce_prompt_injection_guard(**connection, access.token, project_id, field.label,
                                                              field.text, allow_untrusted_input);
    if (!clean) return std::unexpected(to_rpc_error(clean.error()));
  }
  return {};
}

}  // namespace vault::mcp
