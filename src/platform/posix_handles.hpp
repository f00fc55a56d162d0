#pragma once
// Owners of POSIX resources: the one descriptor owner of the platform layer, which its public
// types (files, streams) hold; and the one write-everything loop.

#include <csignal>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace platform::posix {

// A file descriptor, closed when destroyed; moved, never copied.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Writes every byte of `data` to `fd`, retrying after interrupts and short writes. Returns the
// error of the first write that failed, or a default (success) error code.
std::error_code write_all(int fd, std::string_view data);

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
