/*
 * Builds the state that copies of the server object share, and hands out what tools need from it.
 * Each accessor takes the read guard, copies the pool handle, token or data key out, and drops the
 * guard on return; only the permission cache takes the write guard.
 */
#include "vault/mcp/state.hpp"

#include "vault/mcp/router.hpp"
#include "vault/mcp/tool_frame.hpp"

namespace vault::mcp {

McpHandler::McpHandler(std::string token, std::string db_path, std::string client_name)
    : shared_(std::make_shared<Shared>()), router_(build_tool_router()) {
  // Hashed from the parameter before the next line moves it, so the hash is never taken of a
  // moved-from string.
  shared_->state.hashed_token = agent_access::AgentToken(token);
  shared_->state.token = std::move(token);
  shared_->state.db_path = std::move(db_path);
  shared_->state.client_name = std::move(client_name);
}

std::expected<PoolAndToken, RpcError> pool_and_token(const McpHandler& handler) {
  auto state = handler.read_state();
  if (!state->pool) return rpc_error(kInternalError, kNoDatabaseText);
  return PoolAndToken{*state->pool, state->hashed_token};
}

std::expected<PoolAndDataKey, RpcError> pool_and_data_key(const McpHandler& handler) {
  auto state = handler.read_state();
  // The pool is tested first, so a server with neither pool nor key reports only the missing
  // database.
  if (!state->pool) return rpc_error(kInternalError, kNoDatabaseText);
  if (!state->data_key) return rpc_error(kInternalError, kVaultLockedText);
  return PoolAndDataKey{*state->pool, state->data_key->copy()};
}

void cache_permissions(const McpHandler& handler, std::shared_ptr<const PermissionCache> permissions) {
  {
    // Most calls find the list they parsed cached already; they need not wait for the write lock.
    auto state = handler.read_state();
    if (permissions && state->permissions && state->permissions->permissions == permissions->permissions) return;
  }
  std::shared_ptr<const PermissionCache> previous;
  {
    auto state = handler.write_state();
    // The state's old pointer moves into `previous`, whose lifetime outlasts the writer guard.
    previous = std::exchange(state->permissions, std::move(permissions));
  }
  // The old list is freed after the lock is released.
}

}  // namespace vault::mcp
