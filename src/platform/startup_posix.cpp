#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/startup.hpp"

namespace platform {

std::error_code prepare_process() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Input reads as empty. Output fails as on a full disk: on the null device the secrets of
    // `export >&-` would vanish and the command would still end 0.
    const int device =
        fd == STDIN_FILENO ? ::open("/dev/null", O_RDONLY) : ::open("/dev/full", O_WRONLY);
    if (device < 0) return {errno, std::system_category()};
    // The lowest free number is taken, and every lower one is open: this is `fd`.
    if (device != fd) {
      ::close(device);
      return std::make_error_code(std::errc::bad_file_descriptor);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  return {};
}

}  // namespace platform
