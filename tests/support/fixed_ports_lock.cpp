#include "support/fixed_ports_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

FixedPortsLock::FixedPortsLock() {
  fd_ = ::open(kFixedPortsLockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw std::runtime_error(std::string("cannot open ") + kFixedPortsLockPath);
  // Other users running the suite on this machine need the same file.
  (void)::fchmod(fd_, 0666);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      throw std::runtime_error(std::string("cannot lock ") + kFixedPortsLockPath);
    }
  }
}

FixedPortsLock::~FixedPortsLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace test_support
