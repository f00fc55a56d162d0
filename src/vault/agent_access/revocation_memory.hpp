#pragma once
// What a server remembers of its own token's revocation. Once a call of the token has decided to
// revoke it, the token is refused for the rest of the run, whether or not the revocation reached
// the vault (a full disk, a lost transaction); a revocation that did not reach it, and an anomaly
// row that did not, are written again (revocation_retry.hpp) until they do.

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "vault/agent_access/anomaly.hpp"

namespace vault::agent_access {

// A decided revocation not yet wholly in the vault, and when its anomaly row is tried next (the
// revocation itself is tried at every attempt).
struct UnwrittenRevocation {
  AnomalyWrites writes;
  std::chrono::steady_clock::time_point row_due{};  // the row is not tried before then
  std::chrono::seconds row_wait{1};                 // how long the row waits after its next failure
  // A refusal that waiting will not change has been told (revocation_retry.hpp), for each write.
  bool revocation_refusal_told = false;
  bool row_refusal_told = false;
};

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

  // Revocations that did not reach the vault, with their anomalies (the row included when it did
  // not either), to be written again.
  void keep_unwritten(std::vector<UnwrittenRevocation> revocations) {
    std::lock_guard lock(mutex_);
    decided_ = true;
    for (auto& revocation : revocations) unwritten_.push_back(std::move(revocation));
  }
  // Takes the unwritten revocations for one attempt; the caller gives back what fails again, so
  // that attempts at the same time do not write them twice.
  std::vector<UnwrittenRevocation> take_unwritten() {
    std::lock_guard lock(mutex_);
    return std::exchange(unwritten_, {});
  }

 private:
  mutable std::mutex mutex_;
  bool decided_ = false;
  std::vector<UnwrittenRevocation> unwritten_;
};

}  // namespace vault::agent_access
