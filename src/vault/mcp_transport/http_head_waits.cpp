#include "vault/mcp_transport/http_head_waits.hpp"

#include <sys/socket.h>

namespace vault::mcp_transport {

HeadWaits::Waiting::Waiting(HeadWaits& list, int fd) : list_(list), fd_(fd) {
  std::lock_guard lock(list_.mutex_);
  older_ = list_.newest_;
  (older_ != nullptr ? older_->newer_ : list_.oldest_) = this;
  list_.newest_ = this;
}

HeadWaits::Waiting::~Waiting() {
  std::lock_guard lock(list_.mutex_);
  if (listed_) list_.unlink(*this);
}

void HeadWaits::unlink(Waiting& entry) {
  (entry.older_ != nullptr ? entry.older_->newer_ : oldest_) = entry.newer_;
  (entry.newer_ != nullptr ? entry.newer_->older_ : newest_) = entry.older_;
  entry.older_ = entry.newer_ = nullptr;
  entry.listed_ = false;
}

bool HeadWaits::close_oldest() {
  std::lock_guard lock(mutex_);
  if (oldest_ == nullptr) return false;
  // Reads and writes fail from here on, and a wait for the client's bytes wakes: the worker
  // ends the connection within moments.
  ::shutdown(oldest_->fd_, SHUT_RDWR);
  unlink(*oldest_);
  return true;
}

}  // namespace vault::mcp_transport
