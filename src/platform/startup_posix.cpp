#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/startup.hpp"

namespace platform {

std::error_code prepare_process() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and every lower one is open: this is `fd`.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return {errno, std::system_category()};
    if (null != fd) {
      ::close(null);
      return std::make_error_code(std::errc::bad_file_descriptor);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  return {};
}

}  // namespace platform
