#pragma once
// Writing a decided revocation that has not reached the vault, without waiting for the token's
// next call. A server that decided to revoke its token (revocation_memory.hpp) and could not
// write it (a full disk, a lost transaction) tries again about once a second, on its own, until
// the revocation and its anomaly row land; other servers of the same token honour it from then
// on. What is kept is kept in this process only: a server that ends before it lands forgets it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/token_gate.hpp"
#include "vault/db/pool.hpp"

namespace vault::agent_access {

// One attempt: writes what of the token's decided revocations is unwritten in one transaction of
// the pool's commit group, and keeps what did not land for the next attempt. True when nothing
// is left unwritten.
bool write_unwritten_revocations(const db::Pool& pool, const AgentToken& token, const UnixClock& clock = unix_now);

// Runs write_unwritten_revocations every `period` on a thread of its own while it lives, and once
// more as it stops.
class RevocationRetry {
 public:
  RevocationRetry(db::Pool pool, AgentToken token, std::chrono::milliseconds period = std::chrono::seconds(1));
  RevocationRetry(const RevocationRetry&) = delete;
  RevocationRetry& operator=(const RevocationRetry&) = delete;
  ~RevocationRetry();

 private:
  void run();

  const db::Pool pool_;
  const AgentToken token_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable stop_asked_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything it reads is in place
};

}  // namespace vault::agent_access
