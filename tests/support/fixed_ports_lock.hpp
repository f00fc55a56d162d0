#pragma once
// keldplus reaches the desktop application on fixed loopback ports, so tests that listen on them
// or that run keldplus against them must not overlap, not even across test programs that ctest
// runs in parallel. Each such test holds this lock for its whole duration: an exclusive flock on
// /tmp/keldplus-fixed-ports.lock.

namespace test_support {

inline constexpr const char* kFixedPortsLockPath = "/tmp/keldplus-fixed-ports.lock";

class FixedPortsLock {
 public:
  FixedPortsLock();  // blocks until the lock is ours; throws when the file cannot be opened
  ~FixedPortsLock();
  FixedPortsLock(const FixedPortsLock&) = delete;
  FixedPortsLock& operator=(const FixedPortsLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace test_support
