#include "vault/mcp/fair_lock.hpp"

namespace vault::mcp {

void FairSharedMutex::lock() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && !writer_ && readers_ == 0; });
  writer_ = true;
  ++serving_;
  // The next in line (a reader or writer) still waits for this writer to leave.
}

void FairSharedMutex::unlock() {
  {
    std::lock_guard lock(mutex_);
    writer_ = false;
  }
  changed_.notify_all();
}

void FairSharedMutex::lock_shared() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && !writer_; });
  ++readers_;
  ++serving_;
  lock.unlock();
  // A reader right behind this one may come in at the same time.
  changed_.notify_all();
}

void FairSharedMutex::unlock_shared() {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    last = --readers_ == 0;
  }
  if (last) changed_.notify_all();
}

std::uint64_t FairSharedMutex::waiting() {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

}  // namespace vault::mcp
