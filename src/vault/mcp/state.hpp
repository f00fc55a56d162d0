#pragma once
// The server object of `keld mcp` and the state every tool call shares.
//
// `McpServerState` sits behind one fair read-write lock (fair_lock.hpp). Tools read it through
// `McpHandler::read_state()`; only the start-up and the token gate's permission update write.
// Lock order: the state lock first, then the environment mutex and pool connections. Never wait
// for the state lock while holding a pool connection, and never ask for the state lock again
// while holding its read side (a waiting writer would stand between the two).

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "vault/agent_access/token_gate.hpp"
#include "vault/crypto/data_key.hpp"
#include "vault/db/pool.hpp"
#include "vault/mcp/fair_lock.hpp"
#include "vault/mcp/rpc.hpp"

namespace vault::mcp {

// The token's parsed permissions as the token gate last cached them. Defined by the token gate
// (which owns the permission types); the state only keeps it.
struct PermissionCache;

struct McpServerState {
  std::string token;
  agent_access::AgentToken hashed_token{token};  // the checks' form of `token`, hashed once
  std::string db_path;
  std::string client_name;
  std::shared_ptr<const PermissionCache> permissions;  // null until the gate first passes
  std::optional<db::Pool> pool;                         // absent in http mode
  std::optional<crypto::DataKey> data_key;              // absent: the vault is locked
};

class ToolRouter;

// Shared read access to the state for as long as the guard lives.
class StateReader {
 public:
  const McpServerState* operator->() const { return state_; }
  const McpServerState& operator*() const { return *state_; }

 private:
  friend class McpHandler;
  StateReader(FairSharedMutex& mutex, const McpServerState& state) : lock_(mutex), state_(&state) {}
  std::shared_lock<FairSharedMutex> lock_;
  const McpServerState* state_;
};

// Sole write access to the state for as long as the guard lives.
class StateWriter {
 public:
  McpServerState* operator->() const { return state_; }
  McpServerState& operator*() const { return *state_; }

 private:
  friend class McpHandler;
  StateWriter(FairSharedMutex& mutex, McpServerState& state) : lock_(mutex), state_(&state) {}
  std::unique_lock<FairSharedMutex> lock_;
  McpServerState* state_;
};

// The server object. Copies share one state and one router; copying is cheap.
class McpHandler {
 public:
  // A new state with the three texts and nothing else, and the router of the nineteen tools.
  McpHandler(std::string token, std::string db_path, std::string client_name);

  StateReader read_state() const { return StateReader(shared_->mutex, shared_->state); }
  StateWriter write_state() const { return StateWriter(shared_->mutex, shared_->state); }
  const ToolRouter& router() const { return *router_; }

 private:
  struct Shared {
    FairSharedMutex mutex;
    McpServerState state;
  };
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<const ToolRouter> router_;
};

// --- the accessors the tools and access control share ---

inline constexpr const char* kNoDatabaseText = "Database not initialized";
inline constexpr const char* kVaultLockedText = "Vault is locked";

struct PoolAndToken {
  db::Pool pool;
  agent_access::AgentToken token;
};

struct PoolAndDataKey {
  db::Pool pool;
  crypto::DataKey key;  // the caller's own copy; wiped when it goes
};

// Under the read lock, held only while copying: a pool handle and the token, or -32603
// "Database not initialized".
std::expected<PoolAndToken, RpcError> pool_and_token(const McpHandler& handler);

// Under the read lock, held only while copying: a pool handle and a copy of the data key, or
// -32603 "Database not initialized" / "Vault is locked".
std::expected<PoolAndDataKey, RpcError> pool_and_data_key(const McpHandler& handler);

// Replaces the cached permissions under the write lock. The caller must hold no state lock and
// no pool connection.
void cache_permissions(const McpHandler& handler, std::shared_ptr<const PermissionCache> permissions);

}  // namespace vault::mcp
