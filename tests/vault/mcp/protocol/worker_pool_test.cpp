// The worker pool of the MCP session, at the moments around the end of a worker's linger.

#include "vault/mcp/protocol/worker_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine; only a task that never starts runs into it.
constexpr auto kPatience = 60s;

// Counts what the tasks did; blocked tasks wait until the test opens the gate.
class Board {
 public:
  void blocked_task() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
    ++done_;
    changed_.notify_all();
  }
  void quick_task() {
    std::lock_guard lock(mutex_);
    ++done_;
    changed_.notify_all();
  }
  bool await_done(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return done_ >= count; });
  }
  void open(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  int done() {
    std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int done_ = 0;
};

// Right after a task a worker lingers, then sleeps. Blocked tasks and then a quick one are posted
// at every moment around that: just after the task, while the worker lingers, as it gives up and
// after it sleeps. The quick task starts while the blocked ones wait, however many there are up to
// one less than the workers.
TEST(WorkerPool, AQuickTaskNeverWaitsForBlockedOnes) {
  constexpr int kWorkers = 4;
  vault::mcp::WorkerPool pool(kWorkers);
  ASSERT_FALSE(pool.failure().has_value());
  Board board;
  int expected = 0;
  for (int blocked = 1; blocked < kWorkers; ++blocked) {
    for (int pause_us = 0; pause_us <= 400; pause_us += 10) {
      SCOPED_TRACE(std::to_string(blocked) + " blocked, posted " + std::to_string(pause_us) +
                   " us after a task");
      pool.submit([&] { board.quick_task(); });
      ASSERT_TRUE(board.await_done(++expected));
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us));

      for (int i = 0; i < blocked; ++i) pool.submit([&] { board.blocked_task(); });
      pool.submit([&] { board.quick_task(); });
      const bool started = board.await_done(expected + 1);
      EXPECT_TRUE(started) << "the quick task waited for a blocked one";
      board.open(true);
      expected += blocked + 1;
      ASSERT_TRUE(board.await_done(expected));
      board.open(false);
      if (!started) return;
    }
  }
}

}  // namespace
