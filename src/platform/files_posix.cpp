#include "platform/files.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_handles.hpp"
#include "platform/random.hpp"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::string random_suffix() {
  std::array<std::uint8_t, 8> bytes{};
  if (random_bytes(bytes)) return std::to_string(::getpid());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

namespace {

// Everything `file` gives until its end, at most `max_bytes` (EFBIG beyond).
std::expected<std::string, std::error_code> read_to_end(InputFile& file, std::size_t max_bytes) {
  std::string data;
  char buffer[65536];
  while (true) {
    auto n = file.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (data.size() + *n > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    data.append(buffer, *n);
  }
  return data;
}

}  // namespace

InputFile::InputFile(posix::Fd fd) : fd_(std::move(fd)) {}
InputFile::~InputFile() = default;
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;

std::expected<InputFile, std::error_code> InputFile::open(const std::filesystem::path& path) {
  posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  return InputFile(std::move(fd));
}

std::expected<std::size_t, std::error_code> InputFile::read(std::span<char> out) {
  while (true) {
    const ssize_t n = ::read(fd_.get(), out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return read_to_end(*file, static_cast<std::size_t>(-1));
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  InputFile file(std::move(fd));
  return read_to_end(file, max_bytes);
}

namespace {

mode_t process_umask() {
  // Read by setting it; these programs do not write files from several threads.
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

// Writes `data` into a fresh temporary file beside `path`; its name is returned in `temp`. The
// file is readable by its owner only until it is complete; then it gets `mode` (narrowed by the
// umask unless `exact_mode`).
std::error_code write_temporary(const std::filesystem::path& path, std::string_view data,
                                mode_t mode, bool exact_mode, std::filesystem::path& temp) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // Short, whatever the target's name: a name near the system's limit must still be writable.
  temp = folder / (".tmp-" + random_suffix());
  // A file-size limit (ulimit -f) makes a write fail with EFBIG instead of ending the process, so
  // the temporary file is removed rather than left behind.
  const posix::IgnoredSignal size_limit_is_an_error(SIGXFSZ);
  // O_EXCL: never write through something another user placed at the temporary name.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  std::error_code ec = posix::write_all(fd, data);
  const mode_t final_mode = exact_mode ? mode : (mode & ~process_umask());
  if (!ec && ::fchmod(fd, final_mode) != 0) ec = last_error();
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (ec) ::unlink(temp.c_str());
  return ec;
}

}  // namespace

std::error_code create_new_file(const std::filesystem::path& path, std::string_view data,
                                unsigned mode) {
  std::filesystem::path temp;
  if (auto ec = write_temporary(path, data, static_cast<mode_t>(mode & 07777), false, temp)) return ec;
  // link() refuses an existing name, unlike rename().
  std::error_code ec;
  if (::link(temp.c_str(), path.c_str()) != 0) ec = last_error();
  ::unlink(temp.c_str());
  return ec;
}

std::error_code replace_file(const std::filesystem::path& path, std::string_view data,
                             unsigned new_file_mode, bool force_mode) {
  mode_t mode = static_cast<mode_t>(new_file_mode & 07777);
  bool exact_mode = force_mode;
  struct stat existing {};
  if (!force_mode && ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
    exact_mode = true;
  }
  std::filesystem::path temp;
  if (auto ec = write_temporary(path, data, mode, exact_mode, temp)) return ec;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::error_code ec = last_error();
    ::unlink(temp.c_str());
    return ec;
  }
  return {};
}

}  // namespace platform
