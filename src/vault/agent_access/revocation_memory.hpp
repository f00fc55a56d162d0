#pragma once
// What a server remembers of its own token's revocation. Once a call of the token has decided to
// revoke it, the token is refused for the rest of the run, whether or not the revocation reached
// the vault (a full disk, a lost transaction); a revocation that did not reach it is written
// again, at the token's next call and about once a second on its own (revocation_retry.hpp),
// until it does.

#include <mutex>
#include <utility>
#include <vector>

#include "vault/agent_access/anomaly.hpp"

namespace vault::agent_access {

class RevocationMemory {
 public:
  // The token is to be revoked; from now on every call of it is refused.
  void decide() {
    std::lock_guard lock(mutex_);
    decided_ = true;
  }
  bool decided() const {
    std::lock_guard lock(mutex_);
    return decided_;
  }

  // Revocations that did not reach the vault, with their anomalies (the row included when it was
  // lost too), to be written again.
  void keep_unwritten(std::vector<AnomalyWrites> anomalies) {
    std::lock_guard lock(mutex_);
    decided_ = true;
    for (auto& anomaly : anomalies) unwritten_.push_back(std::move(anomaly));
  }
  // Takes the unwritten revocations for one attempt; the caller gives back what fails again, so
  // that calls at the same time do not write them twice.
  std::vector<AnomalyWrites> take_unwritten() {
    std::lock_guard lock(mutex_);
    return std::exchange(unwritten_, {});
  }

 private:
  mutable std::mutex mutex_;
  bool decided_ = false;
  std::vector<AnomalyWrites> unwritten_;
};

}  // namespace vault::agent_access
