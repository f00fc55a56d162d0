// The desktop application's turn at the write lock: where its windows fall on the wall clock, how
// the lead before them follows the length of keld's commits and works, and when a process loads
// the vault enough to leave them free.

#include <gtest/gtest.h>

#include <chrono>

#include "vault/db/desktop_turn.hpp"
#include "vault/db/fake_turn_clock.hpp"

namespace {

using namespace std::chrono_literals;
using vault::db::DesktopTurn;
using vault_test::FakeTurnClock;
using vault_test::at;

constexpr std::chrono::nanoseconds kPeriodStart = 1'700'000'000'000ms;  // a multiple of 500 ms

// How long a process that has just met a busy lock (loaded) waits at `now`.
std::chrono::nanoseconds wait_at(DesktopTurn& turn, FakeTurnClock& clock, std::chrono::nanoseconds now) {
  clock.set(at(now));
  turn.note_busy();
  return turn.wait_before_lock();
}

TEST(DesktopTurn, WindowsFallOnTheSameWallClockForEveryProcess) {
  FakeTurnClock clock(at(kPeriodStart));
  DesktopTurn turn(clock);  // a fresh turn leads by 2 ms
  struct Case {
    std::chrono::nanoseconds into;
    std::chrono::nanoseconds left;
  };
  for (const Case c : {Case{0ms, 110ms}, Case{60ms, 50ms}, Case{109ms, 1ms}, Case{110ms, 0ms}, Case{300ms, 0ms},
                       Case{497ms, 0ms}, Case{498ms, 112ms}, Case{499ms, 111ms}}) {
    EXPECT_EQ(wait_at(turn, clock, kPeriodStart + c.into), c.left) << c.into.count();
  }
}

// The lead is what a transaction begun just before it still takes: the longest recent commit
// plus the longest recent work of one caller, within 2 and 200 ms; a spike is forgotten once 64
// later ones have been noted.
TEST(DesktopTurn, TheLeadCoversTheLongestRecentCommitAndWork) {
  FakeTurnClock clock(at(kPeriodStart));
  DesktopTurn turn(clock);
  turn.note_commit(30ms);
  turn.note_work(5ms);
  EXPECT_EQ(turn.lead(), 35ms);
  EXPECT_EQ(wait_at(turn, clock, kPeriodStart + 470ms), 140ms);
  EXPECT_EQ(wait_at(turn, clock, kPeriodStart + 460ms), 0ms);
  turn.note_commit(1s);  // a stalled disk: the lead stops at 200 ms
  EXPECT_EQ(turn.lead(), DesktopTurn::kLongestLead);
  for (int i = 0; i < 63; ++i) turn.note_commit(1ms);
  EXPECT_EQ(turn.lead(), DesktopTurn::kLongestLead);
  turn.note_commit(1ms);
  for (int i = 0; i < 64; ++i) turn.note_work(0ms);
  EXPECT_EQ(turn.lead(), DesktopTurn::kShortestLead);
}

// Only a process that loads the vault waits for the windows: its transactions have followed one
// another for 250 ms without a 50 ms pause, or a lock it asked for was busy within a second.
TEST(DesktopTurn, OnlyAProcessThatLoadsTheVaultLeavesTheWindowsFree) {
  FakeTurnClock clock(at(kPeriodStart + 10ms));  // inside a window
  DesktopTurn turn(clock);
  EXPECT_FALSE(turn.loaded());
  EXPECT_EQ(turn.wait_before_lock(), 0ms);

  // Transactions 40 ms apart for 300 ms: loaded.
  auto t = at(kPeriodStart - 400ms);
  for (int i = 0; i < 8; ++i, t += 40ms) turn.note_transaction(t, t + 5ms);
  clock.set(t);
  EXPECT_TRUE(turn.loaded());
  clock.set(at(kPeriodStart + 10ms));
  EXPECT_FALSE(turn.loaded()) << "the last transaction ended more than 50 ms ago: a pause";

  // Calls seconds apart never load it.
  DesktopTurn quiet(clock);
  for (int i = 0; i < 5; ++i) quiet.note_transaction(at(kPeriodStart - 5s + i * 1s), at(kPeriodStart - 5s + i * 1s + 5ms));
  EXPECT_FALSE(quiet.loaded());

  // A busy lock loads it for a second, whatever its own transactions did.
  quiet.note_busy();
  EXPECT_TRUE(quiet.loaded());
  EXPECT_EQ(quiet.wait_before_lock(), 100ms);
  clock.advance(999ms);
  EXPECT_TRUE(quiet.loaded());
  clock.advance(1ms);
  EXPECT_FALSE(quiet.loaded());
}

// The predicate is asked again after each wait: a wait that ends inside the lead before the next
// window goes on to that window's end.
TEST(DesktopTurn, WaitingForTheTurnAsksAgainAfterEveryWait) {
  FakeTurnClock clock(at(kPeriodStart + 50ms));
  DesktopTurn turn(clock);
  clock.set(at(kPeriodStart + 50ms));
  turn.note_busy();
  turn.wait_for_turn();
  EXPECT_EQ(clock.now(), at(kPeriodStart + 110ms));

  clock.set(at(kPeriodStart + 400ms));
  turn.note_commit(120ms);  // the lead is now 120 ms: 400 ms into the period lies within it
  turn.note_busy();
  turn.wait_for_turn();
  EXPECT_EQ(clock.now(), at(kPeriodStart + 610ms));
}

}  // namespace
