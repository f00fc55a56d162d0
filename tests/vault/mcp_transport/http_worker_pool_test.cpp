// The worker pool gives every connection a thread of its own, up to its ceiling, and refuses
// the ones beyond it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vault/mcp_transport/http_worker_pool.hpp"

namespace {

using vault::mcp_transport::HttpWorkerPool;

// Jobs that each wait until all of them have run at once, as connections whose clients are
// idle wait in their reads. With fewer threads than jobs the later ones would only start as
// earlier ones give up: every job gives up at one shared deadline (far off: a sanitizer build on
// a busy machine starts threads slowly), and `most_at_once` then tells how many ran together.
struct Gate {
  std::mutex mutex;
  std::condition_variable all_in_now;
  const std::chrono::steady_clock::time_point give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int running = 0;
  int most_at_once = 0;
  bool all_in = false;
  int finished = 0;

  void job(int together) {
    std::unique_lock lock(mutex);
    most_at_once = std::max(most_at_once, ++running);
    if (running >= together) {
      all_in = true;
      all_in_now.notify_all();
    }
    all_in_now.wait_until(lock, give_up, [&] { return all_in; });
    --running;
    ++finished;
  }
};

TEST(HttpWorkerPool, BlockedJobsDoNotHoldBackOthers) {
  Gate gate;
  constexpr int kJobs = 200;
  {
    HttpWorkerPool pool({.max_workers = 1024, .kept_workers = 2, .idle_exit = std::chrono::seconds(30)});
    for (int i = 0; i < kJobs; ++i) EXPECT_TRUE(pool.try_run([&] { gate.job(kJobs); }));
    pool.shutdown();
  }
  EXPECT_EQ(gate.most_at_once, kJobs);
  EXPECT_EQ(gate.finished, kJobs);
}

// At the ceiling a job is refused at once instead of waiting behind the running ones.
TEST(HttpWorkerPool, CeilingRefusesTheRest) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool release = false;
  std::atomic<int> ran{0};
  {
    HttpWorkerPool pool({.max_workers = 3, .kept_workers = 3, .idle_exit = std::chrono::seconds(30)});
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(pool.try_run([&] {
        std::unique_lock lock(mutex);
        ++running;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        --running;
        changed.notify_all();
      }));
    }
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return running == 3; }));
    }
    EXPECT_FALSE(pool.try_run([&] { ++ran; }));
    {
      std::unique_lock lock(mutex);
      release = true;
      changed.notify_all();
    }
    pool.shutdown();
    EXPECT_FALSE(pool.try_run([&] { ++ran; })) << "a pool that shut down takes no job";
  }
  EXPECT_EQ(ran.load(), 0);
}

// A job queued at the ceiling runs on the first worker whose job ends, while the other
// running job is still running.
TEST(HttpWorkerPool, JobQueuedAtTheCeilingTakesTheFirstFreedWorker) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool release_first = false, release_second = false, queued_ran = false, second_still_running = false;
  {
    HttpWorkerPool pool({.max_workers = 2, .kept_workers = 2, .idle_exit = std::chrono::seconds(30)});
    auto blocked_until = [&](bool& release) {
      return [&] {
        std::unique_lock lock(mutex);
        ++running;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        --running;
      };
    };
    ASSERT_TRUE(pool.try_run(blocked_until(release_first)));
    ASSERT_TRUE(pool.try_run(blocked_until(release_second)));
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return running == 2; }));
    }
    ASSERT_FALSE(pool.try_run([] {}));
    ASSERT_TRUE(pool.run_next([&] {
      std::lock_guard lock(mutex);
      queued_ran = true;
      second_still_running = !release_second;
      changed.notify_all();
    }));
    {
      std::unique_lock lock(mutex);
      EXPECT_FALSE(queued_ran) << "no worker was free";
      release_first = true;
      changed.notify_all();
      EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return queued_ran; }));
      release_second = true;
      changed.notify_all();
    }
    pool.shutdown();
  }
  EXPECT_TRUE(queued_ran);
  EXPECT_TRUE(second_still_running);
}

}  // namespace
