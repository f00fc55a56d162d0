// The desktop application's windows at the write lock: where they fall on the wall clock, and
// how the lead before them follows the length of keld's transactions.

#include <gtest/gtest.h>

#include <chrono>

#include "vault/db/desktop_turn.hpp"

namespace {

using namespace std::chrono_literals;
using vault::db::DesktopTurn;

std::chrono::system_clock::time_point at(std::chrono::nanoseconds since_epoch) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

TEST(DesktopTurn, WindowsFallOnTheSameWallClockForEveryProcess) {
  const DesktopTurn turn;  // a fresh turn leads by 2 ms
  const std::chrono::nanoseconds period_start = 1'700'000'000'000ms;  // a multiple of 500 ms
  struct Case {
    std::chrono::nanoseconds into;
    std::chrono::nanoseconds left;
  };
  for (const Case c : {Case{0ms, 110ms}, Case{60ms, 50ms}, Case{109ms, 1ms}, Case{110ms, 0ms}, Case{300ms, 0ms},
                       Case{497ms, 0ms}, Case{498ms, 112ms}, Case{499ms, 111ms}}) {
    EXPECT_EQ(turn.left(at(period_start + c.into)), c.left) << c.into.count();
  }
}

TEST(DesktopTurn, LongTransactionsLeadTheWindowFurtherAndTheLeadFallsBackSlowly) {
  DesktopTurn turn;
  const std::chrono::nanoseconds period_start = 1'700'000'000'000ms;
  turn.note_transaction(30ms);
  EXPECT_EQ(turn.lead(), 60ms);
  EXPECT_EQ(turn.left(at(period_start + 445ms)), 165ms);
  EXPECT_EQ(turn.left(at(period_start + 435ms)), 0ms);
  turn.note_transaction(1s);  // a stalled disk: the lead stops at 200 ms
  EXPECT_EQ(turn.lead(), 200ms);
  turn.note_transaction(0ms);
  EXPECT_EQ(turn.lead(), 150ms);
  for (int i = 0; i < 50; ++i) turn.note_transaction(0ms);
  EXPECT_EQ(turn.lead(), DesktopTurn::kShortestLead);
}

}  // namespace
