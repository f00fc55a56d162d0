#pragma once
// A loopback listener that belongs to another user (nobody), standing in for another user's
// program on the desktop application's port. Needs root to start; `available()` says whether it
// did. It accepts one connection, reads what comes first, and reports how much that was.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace test_support {

class ForeignListener {
 public:
  // On a free port, or on `port` (keldplus's fixed ports).
  explicit ForeignListener(std::uint16_t port = 0);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  bool available() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  // Waits for the connection to end: the bytes its client sent first (0 when it closed without
  // sending), or nothing (SIZE_MAX) when no connection came.
  std::size_t bytes_received();

 private:
  pid_t child_ = -1;
  int count_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
