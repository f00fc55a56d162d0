#pragma once
// The desktop application's turn at the vault's write lock.
//
// The desktop application writes the same file through SQLite's ordinary busy handler: when the
// lock is taken it sleeps, up to 100 ms at a time, and tries again. keld's commit groups, under
// load, follow one another with microseconds between them, so such a writer would almost never
// find the lock free and could wait out its whole time-out; a revocation is the user's most
// urgent write. So every keld process leaves the lock alone in the same windows of the wall
// clock: 110 ms of every 500 ms (a little longer than the desktop's longest sleep, so that one
// of its tries falls inside), counted from the Unix epoch, which every process on the machine
// reads alike, so that the windows of several servers fall together.
//
// In a window a commit group does not begin when groups have followed one another for a while
// (250 ms without a 50 ms pause) and this one was already waiting when the last ended: a server
// under load. A server answering calls one at a time leaves the lock free between them anyway,
// and a short burst ends by itself. A connection waiting for a lock it does not hold yet waits for the window's end
// before trying again. Neither begins shortly before a window either, when a transaction of the
// length the last ones took would still hold the lock in it (the lead: twice the last group's
// length, 2 to 200 ms; a slow disk makes each commit long), and a group open when a window comes
// takes no more callers and commits. A writer that needs a transaction already open never waits
// for a window: it holds locks that others wait for.

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vault::db {

inline constexpr std::chrono::milliseconds kDesktopTurnPeriod{500};
inline constexpr std::chrono::milliseconds kDesktopTurnLength{110};

class DesktopTurn {
 public:
  static constexpr std::chrono::nanoseconds kShortestLead = std::chrono::milliseconds(2);
  static constexpr std::chrono::nanoseconds kLongestLead = std::chrono::milliseconds(200);

  // How long a transaction begun at `now` must wait: what is left of the desktop's current
  // window, or of the next one when `now` is within the lead before it; zero otherwise.
  std::chrono::nanoseconds left(std::chrono::system_clock::time_point now) const {
    using std::chrono::nanoseconds;
    const nanoseconds period = kDesktopTurnPeriod;
    const nanoseconds length = kDesktopTurnLength;
    nanoseconds into = now.time_since_epoch() % period;
    if (into < nanoseconds::zero()) into += period;
    if (into >= period - lead()) return period - into + length;
    if (into < length) return length - into;
    return nanoseconds::zero();
  }

  // A group's transaction lasted `length`: the lead follows it, falling back slowly.
  void note_transaction(std::chrono::nanoseconds length) {
    const std::chrono::nanoseconds wanted = std::clamp(2 * length, kShortestLead, kLongestLead);
    lead_ns_.store(std::max(wanted, lead() * 3 / 4).count(), std::memory_order_relaxed);
  }

  std::chrono::nanoseconds lead() const {
    return std::chrono::nanoseconds(lead_ns_.load(std::memory_order_relaxed));
  }

 private:
  std::atomic<std::chrono::nanoseconds::rep> lead_ns_{kShortestLead.count()};
};

}  // namespace vault::db
