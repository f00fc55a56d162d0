#include "vault/mcp/protocol/worker_pool.hpp"

#include <system_error>

#include "platform/cpu_relax.hpp"

namespace vault::mcp {

WorkerPool::WorkerPool(std::size_t count) {
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error& error) {
    failure_ = error.code().message();
    finish();
  }
}

WorkerPool::~WorkerPool() {
  finish();
}

void WorkerPool::submit(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    queued_.store(tasks_.size());
    // A lingering worker takes one task without being woken; every task beyond that one wakes a
    // worker of its own, so that no task waits for another to end while a worker sleeps. Seeing
    // `watching_` set here is safe: the lingering worker clears it before it takes the lock, and
    // looks at the queue under the lock before it sleeps, so it finds this task.
    wake = tasks_.size() > (watching_.load() ? 1u : 0u);
  }
  if (wake) posted_.notify_one();
}

void WorkerPool::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  closing_.store(true);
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
      queued_.store(tasks_.size());
    }
    task();
    linger();
  }
}

void WorkerPool::linger() {
  bool idle = false;
  if (!watching_.compare_exchange_strong(idle, true)) return;  // another worker lingers already
  const auto until = std::chrono::steady_clock::now() + kLinger;
  while (queued_.load() == 0 && !closing_.load() && std::chrono::steady_clock::now() < until) {
    platform::cpu_relax();
  }
  watching_.store(false);
}

}  // namespace vault::mcp
