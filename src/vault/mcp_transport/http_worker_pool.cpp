#include "vault/mcp_transport/http_worker_pool.hpp"

#include <system_error>
#include <thread>

namespace vault::mcp_transport {

HttpWorkerPool::~HttpWorkerPool() { shutdown(); }

bool HttpWorkerPool::try_run(std::function<void()> job) { return run(std::move(job), false); }

bool HttpWorkerPool::run_next(std::function<void()> job) { return run(std::move(job), true); }

bool HttpWorkerPool::run(std::function<void()> job, bool queue_when_full) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  // A waiting worker takes the job; only when none waits does another thread start.
  if (idle_ > jobs_.size()) {
    jobs_.push_back(std::move(job));
    jobs_ready_.notify_one();
    return true;
  }
  if (workers_ < limits_.max_workers) {
    try {
      std::thread(&HttpWorkerPool::work, this).detach();
      ++workers_;
      jobs_.push_back(std::move(job));
      return true;
    } catch (const std::system_error&) {
      // No thread now: a queued job waits for a running one to end, like one at the ceiling.
    }
  }
  if (!queue_when_full) return false;
  jobs_.push_back(std::move(job));
  return true;
}

void HttpWorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool ready = jobs_ready_.wait_for(lock, limits_.idle_exit, [&] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (jobs_.empty()) {
      if (stopping_ || (!ready && workers_ > limits_.kept_workers)) break;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // whatever the job holds goes before the pool can be gone
    lock.lock();
  }
  --workers_;
  // Notified under the lock: once shutdown() sees zero workers this thread touches nothing more.
  if (workers_ == 0) all_done_.notify_all();
}

void HttpWorkerPool::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  jobs_ready_.notify_all();
  all_done_.wait(lock, [&] { return workers_ == 0; });
}

}  // namespace vault::mcp_transport
