/*
 * Keeps this process's record of its own load on the vault and turns it into how long a caller
 * must leave the write lock alone. The note_ methods update, under one mutex, the start of the
 * current back-to-back run, the last transaction end, the last busy lock and two rings of recent
 * lengths. wait_before_lock reads them at the clock's now and, only while loaded, returns what is
 * left of the desktop's window.
 */
#include "vault/db/desktop_turn.hpp"

#include <algorithm>
#include <thread>

namespace vault::db {
namespace {

using std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

class WallClock final : public TurnClock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(nanoseconds length) const override { std::this_thread::sleep_for(length); }
};

}  // namespace

const TurnClock& wall_clock() {
  static const WallClock clock;
  return clock;
}

// Samples start at zero, so until 64 lengths are noted the empty slots count as zero.
nanoseconds DesktopTurn::Recent::longest() const { return *std::ranges::max_element(samples_); }

nanoseconds DesktopTurn::wait_before_lock() const {
  const TimePoint now = clock_.now();
  std::lock_guard lock(mutex_);
  if (!loaded_at(now)) return nanoseconds::zero();
  return left_locked(now);
}

void DesktopTurn::wait_for_turn() const {
  for (nanoseconds wait = wait_before_lock(); wait > nanoseconds::zero(); wait = wait_before_lock()) {
    clock_.sleep_for(wait);
  }
}

nanoseconds DesktopTurn::left_locked(TimePoint now) const {
  const nanoseconds period = kDesktopTurnPeriod;
  const nanoseconds length = kDesktopTurnLength;
  nanoseconds into = now.time_since_epoch() % period;
  // Before the epoch the remainder is negative; adding the period keeps it in [0, period).
  if (into < nanoseconds::zero()) into += period;
  // Within the lead before a window, wait through the whole next one: at 490 ms in, 10 ms to the
  // window plus its 110 ms gives 120 ms.
  if (into >= period - lead_locked()) return period - into + length;
  // Inside a window, only its rest: at 30 ms in, 80 ms.
  if (into < length) return length - into;
  return nanoseconds::zero();
}

void DesktopTurn::note_transaction(TimePoint begun, TimePoint ended) {
  std::lock_guard lock(mutex_);
  // A clock set back reads as a pause.
  if (!loaded_since_ || !last_end_ || begun < *last_end_ || begun - *last_end_ >= kLoadPause) loaded_since_ = begun;
  last_end_ = std::max(ended, begun);
}

void DesktopTurn::note_commit(nanoseconds length) {
  std::lock_guard lock(mutex_);
  commits_.note(length);
}

void DesktopTurn::note_work(nanoseconds length) {
  std::lock_guard lock(mutex_);
  works_.note(length);
}

void DesktopTurn::note_busy() {
  const TimePoint now = clock_.now();
  std::lock_guard lock(mutex_);
  last_busy_ = now;
}

bool DesktopTurn::loaded() const {
  const TimePoint now = clock_.now();
  std::lock_guard lock(mutex_);
  return loaded_at(now);
}

bool DesktopTurn::loaded_at(TimePoint now) const {
  // A busy lock seen within kBusyMemory loads the process by itself, whatever its own transactions
  // did.
  if (last_busy_ && now >= *last_busy_ && now - *last_busy_ < kBusyMemory) return true;
  if (!loaded_since_ || !last_end_ || now < *last_end_) return false;
  return now - *last_end_ < kLoadPause && now - *loaded_since_ >= kLoadBefore;
}

nanoseconds DesktopTurn::lead() const {
  std::lock_guard lock(mutex_);
  return lead_locked();
}

nanoseconds DesktopTurn::lead_locked() const {
  return std::clamp(commits_.longest() + works_.longest(), kShortestLead, kLongestLead);
}

}  // namespace vault::db
