#pragma once
// The pool's shared write lock: the writes of its connections take turns here instead of in
// SQLite's busy wait. Held by a statement that writes outside a transaction while it steps, and
// by the commit group around its transaction (the one transaction the pool's connections run).
//
// The lock rule of this folder: never wait for a pool connection while holding the write lock.
// The connections a waiter could get are held by callers that may themselves be waiting for the
// write lock (a write outside a transaction takes it as it steps), so such a wait could last
// until the pool's time-out. The commit group's own lock is taken after the write lock, never
// the other way round. A thread that holds the write lock must not write through a second
// connection of the same pool either: it would wait for itself. Debug builds stop at that point
// instead of hanging.

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>
#include <vector>

namespace vault::db {

class WriteLockHold {
 public:
  WriteLockHold() = default;
  explicit WriteLockHold(std::mutex& lock) {
    assert(!held_here(&lock) && "this thread already holds the pool's write lock");
    lock_ = std::unique_lock(lock);
    note_held(&lock);
  }
  WriteLockHold(WriteLockHold&& other) noexcept : lock_(std::move(other.lock_)) {}
  WriteLockHold& operator=(WriteLockHold&& other) noexcept {
    if (this != &other) {
      unlock();
      lock_ = std::move(other.lock_);
    }
    return *this;
  }
  WriteLockHold(const WriteLockHold&) = delete;
  WriteLockHold& operator=(const WriteLockHold&) = delete;
  ~WriteLockHold() { unlock(); }

  bool owns_lock() const { return lock_.owns_lock(); }
  void unlock() {
    if (!lock_.owns_lock()) return;
    note_released(lock_.mutex());
    lock_.unlock();
  }

 private:
#ifndef NDEBUG
  static std::vector<const std::mutex*>& held() {
    thread_local std::vector<const std::mutex*> locks;
    return locks;
  }
  static bool held_here(const std::mutex* lock) { return std::ranges::find(held(), lock) != held().end(); }
  static void note_held(const std::mutex* lock) { held().push_back(lock); }
  static void note_released(const std::mutex* lock) {
    if (auto found = std::ranges::find(held(), lock); found != held().end()) held().erase(found);
  }
#else
  static bool held_here(const std::mutex*) { return false; }
  static void note_held(const std::mutex*) {}
  static void note_released(const std::mutex*) {}
#endif
  std::unique_lock<std::mutex> lock_;
};

}  // namespace vault::db
