#include "vault/mcp/tool_frame.hpp"

#include "vault/agent_access/guard.hpp"
#include "vault/agent_access/policy.hpp"
#include "vault/agent_access/token_gate.hpp"

namespace vault::mcp {

std::expected<db::PooledConnection, RpcError> borrow_connection(const db::Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(database_error(connection.error()));
  return std::move(*connection);
}

std::expected<PoolAndToken, RpcError> pass_token_gate(const McpHandler& handler) {
  auto access = pool_and_token(handler);
  if (!access) return std::unexpected(access.error());
  std::vector<agent_permissions::Permission> permissions;
  {
    auto connection = borrow_connection(access->pool);
    if (!connection) return std::unexpected(connection.error());
    auto granted = agent_access::authenticate_agent_token(**connection, access->token);
    if (!granted) return std::unexpected(to_rpc_error(granted.error()));
    permissions = std::move(*granted);
  }
  cache_permissions(handler, std::make_shared<const PermissionCache>(PermissionCache{std::move(permissions)}));
  return access;
}

std::expected<PoolAndToken, RpcError> pass_resource_checks(const McpHandler& handler, std::string_view project_id,
                                                           agent_access::ResourceKind kind,
                                                           agent_access::RequiredAccess access) {
  auto passed = pass_token_gate(handler);
  if (!passed) return passed;
  auto connection = borrow_connection(passed->pool);
  if (!connection) return std::unexpected(connection.error());
  if (auto valid = agent_access::validate_resource_access(**connection, passed->token, project_id, kind, access); !valid) {
    return std::unexpected(to_rpc_error(valid.error()));
  }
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
