#pragma once
// The server object of `keld mcp` and the state every tool call shares.
//
// The state is complete before serving starts and never changes afterwards, so tool calls read
// it without a lock: the token (hashed once), the client's name, the database pool and the data
// key, used in place (there is no other copy of the key). The one thing that does change is what
// the token remembers of its own revocation (agent_access/revocation_memory.hpp), which keeps
// its own lock.

#include <memory>
#include <optional>
#include <string>

#include "vault/agent_access/token_gate.hpp"
#include "vault/crypto/data_key.hpp"
#include "vault/db/pool.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

struct McpServerState {
  agent_access::AgentToken token;
  std::string client_name;
  std::optional<db::Pool> pool;             // absent: no database was opened
  std::optional<crypto::DataKey> data_key;  // absent: the vault is locked
};

// The server object every tool handler runs on. Copies share one state; copying is cheap. The
// tools it serves are the router its transport builds beside it (vault/mcp/tools.hpp).
class McpHandler {
 public:
  // Takes the finished state.
  explicit McpHandler(McpServerState state) : state_(std::make_shared<const McpServerState>(std::move(state))) {}

  const McpServerState& state() const { return *state_; }

 private:
  std::shared_ptr<const McpServerState> state_;
};

inline constexpr const char* kNoDatabaseText = "Database not initialized";
inline constexpr const char* kVaultLockedText = "Vault is locked";

}  // namespace vault::mcp
