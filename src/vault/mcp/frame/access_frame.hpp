#pragma once
// The access frame: every tool call but `status` runs in it. A tool declares its access steps
// (agent_access/access.hpp), its work on the vault and what it makes of that work's result; the
// frame runs the steps and the work through agent access control's one entry, in one
// transaction, and only once that has committed turns the result into the reply. So what needs
// no vault (decrypting, setting the environment, formatting) runs after the write lock is given
// back, and what needs none before (encrypting, generating) is the tool's to do before it calls
// the frame. A tool call holds one connection at most: the commit group's, for its transaction
// (the locks below and their order: vault/db/write_lock.hpp).

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "vault/agent_access/access.hpp"
#include "vault/crypto/data_key.hpp"
#include "vault/db/error.hpp"
#include "vault/db/pool.hpp"
#include "vault/mcp/frame/errors.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

// What a tool hands back: the reply text, or an error object.
using WorkResult = std::expected<std::string, RpcError>;

struct ToolFrame {
  agent_access::AccessSteps access;
  // The work needs the state's data key: without one the call fails with "Vault is locked" once
  // granted, before the work runs.
  bool needs_data_key = false;
};

// -32603 "Database not initialized" without a pool; the checks' refusal or failure; "Vault is
// locked" without a key when `needs_data_key`; the work's error; -32603 "Database error: ..."
// when the transaction was lost. Otherwise `finish` with what the work produced and the data key
// (null when the frame does not ask for it), after the commit.
//
// `work`: (db::Connection&, agent_access::GrantedAccess&) -> std::expected<T, RpcError>, the
// call's reads and writes, in its checks' transaction;
// `finish`: (T&, const crypto::DataKey*) -> WorkResult.
template <typename Work, typename Finish>
ToolOutcome run_tool(const McpHandler& handler, const ToolFrame& frame, Work&& work, Finish&& finish) {
  const McpServerState& state = handler.state();
  if (!state.pool) return rpc_error(kInternalError, kNoDatabaseText);
  const crypto::DataKey* key = frame.needs_data_key && state.data_key ? &*state.data_key : nullptr;
  using Produced = std::invoke_result_t<Work&, db::Connection&, agent_access::GrantedAccess&>;
  auto produced = agent_access::check_access(
      *state.pool, state.token, frame.access, [&](db::Connection& db, agent_access::GrantedAccess& granted) -> Produced {
        if (frame.needs_data_key && !key) return rpc_error(kInternalError, kVaultLockedText);
        return work(db, granted);
      });
  if (!produced) return std::unexpected(access_error(std::move(produced.error())));
  if (!*produced) return std::unexpected(std::move(produced->error()));
  auto reply = finish(**produced, key);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return ToolReply{std::move(*reply)};
}

// A work that only the checks need: nothing to read or write.
inline std::expected<std::monostate, RpcError> no_vault_work(db::Connection&, agent_access::GrantedAccess&) {
  return std::monostate{};
}

}  // namespace vault::mcp
