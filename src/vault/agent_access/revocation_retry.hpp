#pragma once
// Writing a decided revocation that has not reached the vault, without waiting for the token's
// next call. A server that decided to revoke its token (revocation_memory.hpp) and could not
// write it (a full disk, a lost transaction, a trigger that refused it) tries again on its own;
// other servers of the same token honour it once it lands. What is kept is kept in this process
// only: a server that ends before it lands forgets it.
//
// Each attempt writes statement by statement in autocommit on a connection of the pool lent with
// a short lock wait (kRetryLockWait), each statement a transaction of its own, so that nothing
// the anomaly row meets can take the revocation with it, and an attempt never keeps the vault's
// readers out (a commit waiting for them holds new ones off) for longer than that wait:
//  1. the revoking UPDATE (and the closing of the token's extension sessions), at every attempt,
//     about once a second, until it lands;
//  2. once it has landed, the anomaly row, alone: tried again after 1 s, then after twice the
//     wait before, up to once a minute. A row the vault refuses for good (a constraint, a
//     trigger's RAISE: db::refused_for_good) is still tried on that schedule: the user may mend
//     the vault, and the row is the record of why the token went out of service; by then the
//     revocation stands, so its cost is one short statement a minute.
// A refusal that waiting will not change, of either write, is told once to the reporter (the
// stdio transport writes it on standard error); this library prints nothing itself.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/token_gate.hpp"
#include "vault/db/pool.hpp"

namespace vault::agent_access {

// How long an attempt's statement waits for a lock held elsewhere.
inline constexpr std::chrono::milliseconds kRetryLockWait{250};
// The longest wait between two attempts at an anomaly row.
inline constexpr std::chrono::seconds kLongestRowWait{60};

// Told a refusal that waiting will not change, once for each write refused.
using RefusalReporter = std::function<void(const std::string& text)>;

// One attempt (see above) at what of the token's decided revocations is unwritten; what did not
// land is kept for the next. True when nothing is left unwritten. `now` is the time the rows'
// schedule is read against. Without a reporter, refusals are left to be told by a later attempt
// that has one.
bool write_unwritten_revocations(const db::Pool& pool, const AgentToken& token, const UnixClock& clock = unix_now,
                                 const RefusalReporter& report = {},
                                 std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Runs write_unwritten_revocations every `period` on a thread of its own while it lives, and once
// more as it stops.
class RevocationRetry {
 public:
  RevocationRetry(db::Pool pool, AgentToken token, RefusalReporter report = {},
                  std::chrono::milliseconds period = std::chrono::seconds(1));
  RevocationRetry(const RevocationRetry&) = delete;
  RevocationRetry& operator=(const RevocationRetry&) = delete;
  ~RevocationRetry();

 private:
  void run();

  const db::Pool pool_;
  const AgentToken token_;
  const RefusalReporter report_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable stop_asked_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything it reads is in place
};

}  // namespace vault::agent_access
