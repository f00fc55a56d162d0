#pragma once
// Owners of POSIX resources, shared by the platform layer's own sources (not for use above it).

#include <csignal>
#include <unistd.h>

namespace platform::posix {

// A file descriptor, closed when destroyed.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// One signal ignored for as long as this lives; the previous disposition is put back after.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    active_ = ::sigaction(signal_, &ignore, &previous_) == 0;
  }
  ~IgnoredSignal() {
    if (active_) ::sigaction(signal_, &previous_, nullptr);
  }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
  bool active_ = false;
};

}  // namespace platform::posix
