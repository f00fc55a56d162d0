// The worker pool gives every waiting connection a thread of its own, up to its ceiling.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vault/mcp_transport/http_worker_pool.hpp"

namespace {

using vault::mcp_transport::HttpWorkerPool;

// Jobs that each wait until all of them run at once, as connections whose clients are idle
// wait in their reads. With fewer threads than jobs they would wait for ever (until the
// generous give-up below).
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most_at_once = 0;
  int finished = 0;

  void job(int together) {
    std::unique_lock lock(mutex);
    most_at_once = std::max(most_at_once, ++running);
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return running >= together; });
    ++finished;
    changed.notify_all();
  }
};

TEST(HttpWorkerPool, BlockedJobsDoNotHoldBackOthers) {
  Gate gate;
  constexpr int kJobs = 200;
  {
    HttpWorkerPool pool({.max_workers = 1024, .kept_workers = 2, .idle_exit = std::chrono::seconds(30)});
    for (int i = 0; i < kJobs; ++i) pool.enqueue([&] { gate.job(kJobs); });
    pool.shutdown();
  }
  EXPECT_EQ(gate.most_at_once, kJobs);
  EXPECT_EQ(gate.finished, kJobs);
}

TEST(HttpWorkerPool, CeilingQueuesTheRestAndShutdownRunsEveryJob) {
  Gate gate;
  std::atomic<int> done{0};
  {
    HttpWorkerPool pool({.max_workers = 3, .kept_workers = 1, .idle_exit = std::chrono::seconds(30)});
    for (int i = 0; i < 3; ++i) pool.enqueue([&] { gate.job(3); });
    for (int i = 0; i < 20; ++i) pool.enqueue([&] { ++done; });
  }  // the destructor waits for all of them
  EXPECT_EQ(gate.most_at_once, 3);
  EXPECT_EQ(done.load(), 20);
}

}  // namespace
