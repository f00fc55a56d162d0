/*
 * Runs a tool's work on one pooled connection once the state has a pool and, if the tool needs it,
 * a data key. A missing pool or key gives -32603 before any connection is borrowed, and borrowing
 * or work errors pass through unchanged.
 */
#include "vault/mcp/locked_work.hpp"

#include "vault/mcp/state.hpp"
#include "vault/mcp/tool_frame.hpp"

namespace vault::mcp {

ToolOutcome run_locked_work(const McpHandler& handler, bool needs_data_key, const ToolWork& work) {
  auto state = handler.read_state();
  if (!state->pool) return rpc_error(kInternalError, kNoDatabaseText);
  if (needs_data_key && !state->data_key) return rpc_error(kInternalError, kVaultLockedText);
  auto db = borrow_connection(*state->pool);
  if (!db) return std::unexpected(db.error());
  auto reply = work(**db, needs_data_key ? &*state->data_key : nullptr);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return ToolReply{std::move(*reply)};
}

}  // namespace vault::mcp
