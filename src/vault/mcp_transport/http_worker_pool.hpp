#pragma once
// The workers that serve the HTTP transport's connections. The HTTP server hands each accepted
// connection to one worker for its whole life, and a worker waits in a read while its client is
// idle or sends slowly. A fixed pool of a few threads would let a handful of idle clients keep
// every other client waiting, so this pool starts another thread whenever no worker is free, up
// to a high ceiling, and lets surplus threads end after they have been idle for a while.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include <httplib.h>

namespace vault::mcp_transport {

class HttpWorkerPool final : public httplib::TaskQueue {
 public:
  struct Limits {
    std::size_t max_workers = 1024;  // connections served at once; more wait for a free worker
    std::size_t kept_workers = 4;    // threads that stay although idle
    std::chrono::seconds idle_exit{30};
  };

  HttpWorkerPool() : HttpWorkerPool(Limits{}) {}
  explicit HttpWorkerPool(Limits limits) : limits_(limits) {}
  ~HttpWorkerPool() override;
  HttpWorkerPool(const HttpWorkerPool&) = delete;
  HttpWorkerPool& operator=(const HttpWorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs the queued jobs to their end and waits for every worker to finish.
  void shutdown() override;

 private:
  void work();

  Limits limits_;
  std::mutex mutex_;
  std::condition_variable jobs_ready_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> jobs_;
  std::size_t workers_ = 0;  // live threads
  std::size_t idle_ = 0;     // live threads waiting for a job
  bool stopping_ = false;
};

}  // namespace vault::mcp_transport
