/*
 * Runs a tool call through the access checks, then its work on a fresh pool connection, and
 * returns the work's text as the reply.
 */
#include "vault/mcp/frame/access_frame.hpp"

namespace vault::mcp {

ToolOutcome run_tool(const McpHandler& handler, const ToolFrame& frame, const ToolWork& work) {
  const McpServerState& state = handler.state();
  if (!state.pool) return rpc_error(kInternalError, kNoDatabaseText);
  // The checks come before the key test, so "Vault is locked" goes only to calls that passed them.
  if (auto checked = agent_access::check_access(*state.pool, state.token, frame.access, frame.in_grant); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (frame.needs_data_key && !state.data_key) return rpc_error(kInternalError, kVaultLockedText);
  auto db = state.pool->acquire();
  if (!db) return std::unexpected(database_error(db.error()));
  // The key pointer is null unless the frame asks for it.
  auto reply = work(**db, frame.needs_data_key ? &*state.data_key : nullptr);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return ToolReply{std::move(*reply)};
}

}  // namespace vault::mcp
