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
// In a window a commit group does not begin when it follows the previous group back to back (a
// server under load; a server answering calls one at a time leaves the lock free between them
// anyway), and a connection waiting for a lock it does not hold yet waits for the window's end
// before trying again. A writer that needs a transaction already open never waits for a window:
// it holds locks that others wait for.

#include <chrono>

namespace vault::db {

inline constexpr std::chrono::milliseconds kDesktopTurnPeriod{500};
inline constexpr std::chrono::milliseconds kDesktopTurnLength{110};
// A group does not begin this close before a window either: it would still hold the lock in it.
inline constexpr std::chrono::milliseconds kDesktopTurnLead{2};

// How much of the desktop's current window is left at `now`; zero outside the windows.
inline std::chrono::nanoseconds desktop_turn_left(std::chrono::system_clock::time_point now) {
  using std::chrono::nanoseconds;
  const nanoseconds period = kDesktopTurnPeriod;
  nanoseconds into = now.time_since_epoch() % period;
  if (into < nanoseconds::zero()) into += period;
  if (into >= period - nanoseconds(kDesktopTurnLead)) return period - into + nanoseconds(kDesktopTurnLength);
  if (into < nanoseconds(kDesktopTurnLength)) return nanoseconds(kDesktopTurnLength) - into;
  return nanoseconds::zero();
}

}  // namespace vault::db
