#include "vault/mcp/worker_pool.hpp"

#include <system_error>

namespace vault::mcp {

WorkerPool::WorkerPool(std::size_t count) {
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error& error) {
    failure_ = error.code().message();
    finish();
  }
}

WorkerPool::~WorkerPool() { finish(); }

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Every task wakes a worker of its own: a worker busy with a slow task must not be the one
  // that was counted on for this one.
  posted_.notify_one();
}

void WorkerPool::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [&] { return !tasks_.empty() || stopping_; });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace vault::mcp
