#include "vault/agent_access/revocation_retry.hpp"

#include <utility>
#include <vector>

#include "vault/agent_access/anomaly.hpp"

namespace vault::agent_access {

bool write_unwritten_revocations(const db::Pool& pool, const AgentToken& token, const UnixClock& clock) {
  std::vector<AnomalyWrites> pending = token.revocation().take_unwritten();
  if (pending.empty()) return true;
  std::vector<AnomalyWrites> attempt = pending;  // what the transaction wrote, should it commit
  auto committed = pool.in_commit_group([&](db::Connection& db) {
    for (AnomalyWrites& writes : attempt) write_rest(db, writes, clock);
  });
  // A lost transaction wrote nothing: everything is still to be written.
  std::vector<AnomalyWrites>& after = committed ? attempt : pending;
  std::vector<AnomalyWrites> unwritten;
  for (AnomalyWrites& writes : after) {
    if (!writes.revocation_written || !writes.row_written) unwritten.push_back(std::move(writes));
  }
  if (unwritten.empty()) return true;
  token.revocation().keep_unwritten(std::move(unwritten));
  return false;
}

RevocationRetry::RevocationRetry(db::Pool pool, AgentToken token, std::chrono::milliseconds period)
    : pool_(std::move(pool)), token_(std::move(token)), period_(period), thread_([this] { run(); }) {}

RevocationRetry::~RevocationRetry() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_asked_.notify_all();
  thread_.join();
}

void RevocationRetry::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool stop = stop_asked_.wait_for(lock, period_, [this] { return stopping_; });
    lock.unlock();
    (void)write_unwritten_revocations(pool_, token_);
    if (stop) return;
    lock.lock();
  }
}

}  // namespace vault::agent_access
