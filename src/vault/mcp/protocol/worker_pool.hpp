#pragma once
// A fixed set of threads that run the tasks posted to it, oldest first. A task posted while a
// worker is idle starts at once: it never waits for another task to end.
//
// A client that calls one tool after another sends its next request a moment after the reply, and
// waking a sleeping thread for it costs about as much as a short call itself. So one worker at a
// time stays awake briefly after its task, watching the queue, and takes the next task without
// being woken.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vault::mcp {

class WorkerPool {
 public:
  // Starts `count` threads. When the system refuses a thread, the pool keeps none and says why in
  // `failure()`.
  explicit WorkerPool(std::size_t count);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  const std::optional<std::string>& failure() const { return failure_; }

  void submit(std::function<void()> task);
  // Runs every task posted so far to its end, then stops the threads. Nothing may be posted after.
  void finish();

 private:
  void run();
  void linger();

  static constexpr std::chrono::microseconds kLinger{250};

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::atomic<bool> watching_{false};   // a worker lingers (at most one)
  std::atomic<std::size_t> queued_{0};  // tasks_.size(), for the lingering worker
  std::atomic<bool> closing_{false};    // finish() was called
  std::vector<std::thread> threads_;
  std::optional<std::string> failure_;
};

}  // namespace vault::mcp
