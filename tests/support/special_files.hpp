#pragma once
// Entries other than regular files and folders, made in a test's temporary folder: a named pipe
// with a reader, a character device, a listening socket's name; and the paths by which a program
// is handed one of its own descriptors.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

// A path that names one of the program's own descriptors, with the shell redirection (see
// run_in_shell) that opens log.txt behind that descriptor, appending. "to-stdout" is a link to
// /dev/stdout that the test makes in the program's folder.
struct OwnDescriptorPath {
  std::string target;
  std::string redirect;
};
inline const std::vector<OwnDescriptorPath>& own_descriptor_paths() {
  static const std::vector<OwnDescriptorPath> all = {
      {"/dev/stdout", ">> log.txt"},      {"/dev/stderr", "2>> log.txt"},
      {"/dev/fd/3", "3>> log.txt"},       {"/proc/self/fd/1", ">> log.txt"},
      {"to-stdout", ">> log.txt"},
  };
  return all;
}

// A script for run_in_shell that hands the program, as descriptor 3, a file deleted before it
// starts (the program's output path is then /dev/fd/3), and prints "gone:" and what the file
// holds after it ended; the program's own standard output is left out.
inline constexpr const char* kDeletedFileScript =
    "exec 3>> gone.txt; rm gone.txt; \"$0\" \"$@\" > /dev/null; s=$?; printf 'gone:'; "
    "cat /proc/self/fd/3; exit $s";

// A character device that behaves as /dev/null, made at `path`. False when this process may not
// make one (no CAP_MKNOD) or the file system does not let it be opened (mounted nodev): the test
// that needs it is then skipped.
inline bool make_null_device(const std::filesystem::path& path) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(path.c_str());
    return false;
  }
  ::close(fd);
  return true;
}

// A named pipe at `path` whose reader holds it open from the start and keeps everything written
// into it. finish() waits until a writer has come and gone, or, when none came by the time the
// caller says so, returns what there is: a program that never opens the pipe cannot hang a test.
class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
      throw std::runtime_error("mkfifo failed");
    // Non-blocking: the open does not wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the fifo");
    reader_ = std::async(std::launch::async, [this] { return read_until_done(); });
  }
  ~FifoReader() {
    if (reader_.valid()) finish();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Call once the program under test has ended.
  std::string finish() {
    (void)::write(stop_[1], "x", 1);
    return reader_.get();
  }

 private:
  std::string read_until_done() {
    std::string data;
    char buffer[4096];
    bool stopping = false;
    while (true) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, stopping ? 0 : -1) < 0) continue;
      ssize_t n = 0;
      if (fds[0].revents & POLLIN) {
        n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
          data.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0) return data;
      }
      // The writer closed its end after writing, or the caller gave up waiting for one.
      if (fds[0].revents & POLLHUP) return data;
      if (stopping) return data;
      if (fds[1].revents & POLLIN) stopping = true;
    }
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::future<std::string> reader_;
};

// The name of a bound Unix socket at `path` (relative names keep it short); the descriptor is
// returned for the caller to close.
inline int make_socket_file(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (fd < 0 || name.size() >= sizeof address.sun_path)
    throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("bind failed");
  return fd;
}

}  // namespace test_support
