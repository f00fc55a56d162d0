#pragma once
// A clock for the desktop application's turn that tests set and move: its sleeps move it on at
// once, so a wait for a window takes no real time and ends exactly where the turn says.

#include <atomic>
#include <chrono>
#include <thread>

#include "vault/db/desktop_turn.hpp"

namespace vault_test {

inline std::chrono::system_clock::time_point at(std::chrono::nanoseconds since_epoch) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

class FakeTurnClock final : public vault::db::TurnClock {
 public:
  explicit FakeTurnClock(std::chrono::system_clock::time_point start) : now_(start.time_since_epoch().count()) {}

  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(now_.load()));
  }
  void sleep_for(std::chrono::nanoseconds length) const override {
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(length).count();
    std::this_thread::yield();
  }
  void set(std::chrono::system_clock::time_point to) { now_ = to.time_since_epoch().count(); }
  void advance(std::chrono::nanoseconds by) { sleep_for(by); }

 private:
  mutable std::atomic<std::chrono::system_clock::rep> now_;
};

}  // namespace vault_test
