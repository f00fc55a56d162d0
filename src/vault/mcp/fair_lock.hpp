#pragma once
// A read-write lock that admits waiters strictly in arrival order: a writer that waits holds back
// every reader that arrives after it, so a steady stream of readers can never starve the writer.
// (std::shared_mutex promises no order.) Meets the SharedMutex requirements, so std::unique_lock
// and std::shared_lock work with it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vault::mcp {

class FairSharedMutex {
 public:
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

  // Callers that arrived and are not yet let in, for tests.
  std::uint64_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;  // handed to each arrival
  std::uint64_t serving_ = 0;      // the ticket whose turn it is
  std::uint32_t readers_ = 0;      // readers holding the lock
  bool writer_ = false;            // a writer holds the lock
};

}  // namespace vault::mcp
