/*
 * Writes again the revocations a server decided on but could not store.
 * write_unwritten_revocations takes the token's pending list, tries every entry on one pooled
 * connection and gives back what is still unwritten. RevocationRetry runs it on its own thread
 * every period, and once more as it stops.
 */
#include "vault/agent_access/revocation_retry.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "vault/agent_access/anomaly.hpp"

namespace vault::agent_access {
namespace {

// Tells `error` once (through `told`), when waiting will not change it and there is a reporter.
void tell_refusal(const RefusalReporter& report, bool& told, const std::string& what, const db::DbError& error) {
  // A refusal that waiting could change (a busy or locked vault) is not told, so a later attempt
  // can still tell it if it proves final.
  if (told || !report || !db::refused_for_good(error)) return;
  report(what + error.message);
  told = true;
}

}  // namespace

bool write_unwritten_revocations(const db::Pool& pool, const AgentToken& token, const UnixClock& clock,
                                 const RefusalReporter& report, std::chrono::steady_clock::time_point now) {
  // Taking the list empties it, so an attempt running at the same time finds nothing and cannot
  // write the same entry twice.
  std::vector<UnwrittenRevocation> pending = token.revocation().take_unwritten();
  if (pending.empty()) return true;
  // When no connection is lent, nothing is written and every entry is kept unchanged.
  auto connection = pool.acquire(kRetryLockWait);
  std::vector<UnwrittenRevocation> left;
  for (UnwrittenRevocation& revocation : pending) {
    if (connection) {
      // The row is asked for only once its due time has come.
      const FailedWrites failed = write_rest(**connection, revocation.writes, clock, now >= revocation.row_due);
      if (failed.revocation) {
        tell_refusal(report, revocation.revocation_refusal_told,
                     "The vault refused to revoke this server's agent token; the server refuses the token and "
                     "tries again every second: ",
                     *failed.revocation);
      }
      if (failed.row) {
        revocation.row_due = now + revocation.row_wait;
        // The wait doubles up to the cap: after failures the row waits 1, 2, 4, 8, 16 and 32 s,
        // then 60 s from the seventh failure on.
        revocation.row_wait = std::min(revocation.row_wait * 2, kLongestRowWait);
        tell_refusal(report, revocation.row_refusal_told,
                     "The vault refused the anomaly row of the revoked agent token; it is tried again, at "
                     "longest once a minute: ",
                     *failed.row);
      }
    }
    // An entry is dropped only when both its revocation and its row have landed.
    if (!revocation.writes.revocation_written || !revocation.writes.row_written) left.push_back(std::move(revocation));
  }
  if (left.empty()) return true;
  // keep_unwritten also marks the token as decided, so it stays refused.
  token.revocation().keep_unwritten(std::move(left));
  return false;
}

RevocationRetry::RevocationRetry(db::Pool pool, AgentToken token, RefusalReporter report,
                                 std::chrono::milliseconds period)
    : pool_(std::move(pool)),
      token_(std::move(token)),
      report_(std::move(report)),
      period_(period),
      thread_([this] { run(); }) {}

RevocationRetry::~RevocationRetry() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the mutex, so the thread cannot check it and then miss the
    // notification before it waits.
    stopping_ = true;
  }
  stop_asked_.notify_all();
  thread_.join();
}

void RevocationRetry::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // This returns early when stopping_ is set, and otherwise after period_.
    const bool stop = stop_asked_.wait_for(lock, period_, [this] { return stopping_; });
    // The lock is released for the database work, so the destructor can set stopping_ without
    // waiting for that work to finish.
    lock.unlock();
    (void)write_unwritten_revocations(pool_, token_, unix_now, report_);
    // On stop the attempt above has already run, which gives the final attempt before the thread
    // ends.
    if (stop) return;
    lock.lock();
  }
}

}  // namespace vault::agent_access
