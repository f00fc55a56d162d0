#pragma once
// The desktop application's turn at the vault's write lock.
//
// The desktop application writes the same file through SQLite's ordinary busy handler: when the
// lock is taken it sleeps, up to 100 ms at a time, and tries again. keld's transactions under
// load follow one another with microseconds between them, so such a writer would almost never
// find the lock free and could wait out its whole time-out; a revocation is the user's most
// urgent write. So every keld process leaves the lock alone in the same windows of the wall
// clock: 110 ms of every 500 ms (a little longer than the desktop's longest sleep, so that one
// of its tries falls inside), counted from the Unix epoch, which every process on the machine
// reads alike, so that the windows of several servers fall together.
//
// One predicate decides, for whoever is about to take the lock (a commit group's first caller
// before BEGIN, a caller about to add its work to an open group, a connection's busy wait), and
// again after every wait: a transaction may begin now unless this process loads the vault and
// `now` lies in a window or in the lead before one. The process loads the vault when its
// transactions have followed one another for 250 ms without a pause of 50 ms, or when a lock it
// asked for was busy within the last second (other processes hold it). A server answering calls
// seconds apart never waits; servers that each have one call in flight, but together keep the
// lock busy, meet a busy lock and wait.
//
// The lead is what a transaction begun just before it still takes: the longest of the recent
// commits plus the longest of the recent works of one caller (2 to 200 ms), so that on a slow
// disk no transaction runs into a window. A lock wait that sleeps through windows ends after its
// busy time-out and at most 30 % more in all (the pool's busy wait, pool.cpp).

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>

namespace vault::db {

inline constexpr std::chrono::milliseconds kDesktopTurnPeriod{500};
inline constexpr std::chrono::milliseconds kDesktopTurnLength{110};

// The clock the turn reads and sleeps on: the wall clock, or a test's own.
class TurnClock {
 public:
  virtual ~TurnClock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds length) const = 0;
};

// The system's wall clock and sleep.
const TurnClock& wall_clock();

class DesktopTurn {
 public:
  static constexpr std::chrono::nanoseconds kShortestLead = std::chrono::milliseconds(2);
  static constexpr std::chrono::nanoseconds kLongestLead = std::chrono::milliseconds(200);
  static constexpr std::chrono::milliseconds kLoadBefore{250};  // back to back this long: loaded
  static constexpr std::chrono::milliseconds kLoadPause{50};    // a pause this long ends a load
  static constexpr std::chrono::milliseconds kBusyMemory{1000};  // a busy lock loads this long

  explicit DesktopTurn(const TurnClock& clock = wall_clock()) : clock_(clock) {}
  DesktopTurn(const DesktopTurn&) = delete;
  DesktopTurn& operator=(const DesktopTurn&) = delete;

  const TurnClock& clock() const { return clock_; }

  // The predicate: how long whoever is about to take the lock at the clock's now must wait
  // before asking again; zero when it may take it now.
  std::chrono::nanoseconds wait_before_lock() const;
  // Waits until the predicate lets a transaction begin, asking again after every wait.
  void wait_for_turn() const;

  // A transaction of this process began and ended (committed or not).
  void note_transaction(std::chrono::system_clock::time_point begun, std::chrono::system_clock::time_point ended);
  // A COMMIT took `length`; one caller's work took `length`. The lead follows both.
  void note_commit(std::chrono::nanoseconds length);
  void note_work(std::chrono::nanoseconds length);
  // A lock this process asked for was held elsewhere.
  void note_busy();

  bool loaded() const;
  std::chrono::nanoseconds lead() const;

 private:
  // The longest of the last kSamples lengths noted.
  class Recent {
   public:
    void note(std::chrono::nanoseconds length) {
      samples_[next_++ % samples_.size()] = length;
    }
    std::chrono::nanoseconds longest() const;

   private:
    std::array<std::chrono::nanoseconds, 64> samples_{};
    std::size_t next_ = 0;
  };

  bool loaded_at(std::chrono::system_clock::time_point now) const;  // under mutex_
  std::chrono::nanoseconds lead_locked() const;                      // under mutex_
  // What is left of the desktop's current window, or of the next one when `now` is within the
  // lead before it; zero otherwise. Under mutex_.
  std::chrono::nanoseconds left_locked(std::chrono::system_clock::time_point now) const;

  const TurnClock& clock_;
  mutable std::mutex mutex_;
  std::optional<std::chrono::system_clock::time_point> loaded_since_;  // back to back since
  std::optional<std::chrono::system_clock::time_point> last_end_;
  std::optional<std::chrono::system_clock::time_point> last_busy_;
  Recent commits_;
  Recent works_;
};

}  // namespace vault::db
