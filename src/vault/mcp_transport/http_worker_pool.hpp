#pragma once
// The workers that serve the HTTP transport's connections, one connection per worker for its
// whole life; a worker waits in a read while its client is idle or sends slowly. A fixed pool
// of a few threads would let a handful of idle clients keep every other client waiting, so
// this pool starts another thread whenever no worker is free, up to a ceiling: the number of
// connections served at once. A connection beyond it is not queued behind the slow ones (it
// would wait for as long as they take): the caller either closes it at once, or first makes a
// running job end (a connection that gave way, http_head_waits.hpp) and queues it for that
// job's worker. Surplus threads end after they have been idle for a while.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vault::mcp_transport {

class HttpWorkerPool final {
 public:
  struct Limits {
    std::size_t max_workers = 4096;  // jobs run at once
    std::size_t kept_workers = 4;    // threads that stay although idle
    std::chrono::seconds idle_exit{30};
  };

  HttpWorkerPool() : HttpWorkerPool(Limits{}) {}
  explicit HttpWorkerPool(Limits limits) : limits_(limits) {}
  ~HttpWorkerPool();
  HttpWorkerPool(const HttpWorkerPool&) = delete;
  HttpWorkerPool& operator=(const HttpWorkerPool&) = delete;

  // Runs `job` on a free worker, starting one when none is free. False, and `job` is not run,
  // when max_workers jobs are running already (or no thread can be started).
  bool try_run(std::function<void()> job);
  // As try_run, but at the ceiling `job` waits for the first worker whose job ends: for a
  // caller that has just made a running job end early. False only once the pool shut down.
  bool run_next(std::function<void()> job);
  // Waits for the running jobs to end and for every worker to finish.
  void shutdown();

 private:
  // try_run, queueing `job` at the ceiling when `queue_when_full`.
  bool run(std::function<void()> job, bool queue_when_full);
  void work();

  Limits limits_;
  std::mutex mutex_;
  std::condition_variable jobs_ready_;
  std::condition_variable all_done_;
  // Never more than the idle workers that will take them, and the jobs run_next queued for
  // workers whose jobs are ending.
  std::deque<std::function<void()>> jobs_;
  std::size_t workers_ = 0;  // live threads
  std::size_t idle_ = 0;     // live threads waiting for a job
  bool stopping_ = false;
};

}  // namespace vault::mcp_transport
