#include "platform/files.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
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

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::None;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

std::expected<std::string, std::error_code> read_link(const std::filesystem::path& path) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(last_error());
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The folder of this process's descriptor links, as the kernel names it once /proc/self,
// /proc/thread-self and /dev/fd are resolved: /proc/<pid>/fd or /proc/<pid>/task/<tid>/fd.
bool is_own_descriptor_folder(std::string_view folder) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
  if (!folder.starts_with(own)) return false;
  folder.remove_prefix(own.size());
  if (folder == "fd") return true;
  constexpr std::string_view kTask = "task/", kFd = "/fd";
  if (folder.size() <= kTask.size() + kFd.size() || !folder.starts_with(kTask) ||
      !folder.ends_with(kFd))
    return false;
  return all_digits(folder.substr(kTask.size(), folder.size() - kTask.size() - kFd.size()));
}

}  // namespace

std::optional<int> own_descriptor_named_by(const std::filesystem::path& path) {
  // Followed link by link as the kernel would, with each folder resolved on the way: the last
  // step into a descriptor folder names the descriptor (its link's text names no file a path
  // could reach: "pipe:[123]", or a file deleted since).
  constexpr int kMaxLinks = 40;
  std::filesystem::path current = path;
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    const std::filesystem::path name = current.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    const std::filesystem::path parent = current.parent_path();
    const std::filesystem::path folder =
        std::filesystem::canonical(parent.empty() ? "." : parent, ec);
    if (ec) return std::nullopt;
    if (is_own_descriptor_folder(folder.native())) {
      // More digits than any descriptor number has would not fit an int.
      if (!all_digits(name.native()) || name.native().size() > 9) return std::nullopt;
      return std::stoi(name.native());
    }
    const std::filesystem::path entry = folder / name;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    auto target = read_link(entry);
    if (!target) return std::nullopt;
    const std::filesystem::path next(*target);
    current = next.is_absolute() ? next : folder / next;
  }
  return std::nullopt;
}

bool names_standard_output(const std::filesystem::path& path) {
  struct stat out {};
  struct stat named {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

bool is_written_in_place(const std::filesystem::path& path) {
  if (own_descriptor_named_by(path)) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

namespace {

enum class FileKind { NotWritable = 1, NotCopyable = 2, NotRegular = 3 };

class FileKindCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file kind"; }
  std::string message(int code) const override {
    switch (static_cast<FileKind>(code)) {
      case FileKind::NotCopyable: return "not a regular file or a symbolic link";
      case FileKind::NotRegular: return "not a regular file";
      case FileKind::NotWritable: break;
    }
    return "not a regular file, a named pipe or a character device";
  }
};

std::error_code file_kind_error(FileKind kind) {
  static const FileKindCategory category;
  return {static_cast<int>(kind), category};
}

}  // namespace

std::error_code not_a_writable_kind() {
  return file_kind_error(FileKind::NotWritable);
}

std::error_code not_a_regular_file() {
  return file_kind_error(FileKind::NotRegular);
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

namespace {

std::error_code not_regular(mode_t mode) {
  return S_ISDIR(mode) ? std::make_error_code(std::errc::is_a_directory) : not_a_regular_file();
}

}  // namespace

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes) {
  // Looked at before it is opened: opening a device can act on it (a tape rewinds).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(not_regular(st.st_mode));
  // O_NONBLOCK: a FIFO put in its place meanwhile must not wait for a writer.
  posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(last_error());
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(st.st_mode));
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  InputFile file(std::move(fd));
  return read_to_end(file, max_bytes);
}

std::expected<std::string, std::error_code> read_config_file(const std::filesystem::path& path) {
  if (own_descriptor_named_by(path)) return std::unexpected(not_a_regular_file());
  return read_regular_file(path, kMaxConfigFileBytes);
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

namespace {

// Written into as it is: a named pipe or a character device.
bool is_written_through(mode_t mode) {
  return S_ISFIFO(mode) || S_ISCHR(mode);
}

std::error_code write_through(const std::filesystem::path& path, std::string_view data) {
  posix::Fd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  // What was opened must still be what was looked at: nothing else is written without a rename.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (!is_written_through(st.st_mode)) return not_a_writable_kind();
  if (auto ec = posix::write_all(fd.get(), data)) return ec;
  if (::close(fd.release()) != 0) return last_error();
  return {};
}

// Written at the descriptor's own offset and in its own append mode, as the caller opened it
// (a shell's ">>"): nothing is opened anew, truncated, renamed or given another mode. The kinds
// written are those a path may name for output; a socket (the desktop application's connection,
// say) is not one of them.
std::error_code write_to_descriptor(int fd, std::string_view data) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode) && !is_written_through(st.st_mode)) return not_a_writable_kind();
  const posix::IgnoredSignal size_limit_is_an_error(SIGXFSZ);
  return posix::write_all(fd, data);
}

// The name a dangling link leads to in the end, following link after link as the kernel would.
std::expected<std::filesystem::path, std::error_code> end_of_dangling_link(
    std::filesystem::path path) {
  // The kernel's own limit on links followed in one lookup.
  constexpr int kMaxLinks = 40;
  for (int followed = 0; followed < kMaxLinks; ++followed) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::file_exists));
    auto target = read_link(path);
    if (!target) return std::unexpected(target.error());
    const std::filesystem::path next(*target);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

std::error_code rename_into_place(const std::filesystem::path& path, std::string_view data,
                                  mode_t mode, bool exact_mode) {
  std::filesystem::path temp;
  if (auto ec = write_temporary(path, data, mode, exact_mode, temp)) return ec;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::error_code ec = last_error();
    ::unlink(temp.c_str());
    return ec;
  }
  return {};
}

}  // namespace

std::error_code replace_file(const std::filesystem::path& path, std::string_view data,
                             unsigned new_file_mode, bool force_mode, AtPath at) {
  const mode_t new_mode = static_cast<mode_t>(new_file_mode & 07777);
  struct stat existing {};
  if (at == AtPath::Replace) {
    if (!force_mode && ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
      return rename_into_place(path, data, existing.st_mode & 07777, true);
    }
    return rename_into_place(path, data, new_mode, force_mode);
  }

  if (const auto fd = own_descriptor_named_by(path)) return write_to_descriptor(*fd, data);
  if (::stat(path.c_str(), &existing) != 0) {
    if (errno != ENOENT) return last_error();
    // Nothing there, or a link to nothing: the file is made where the last link points.
    auto end = end_of_dangling_link(path);
    if (!end) return end.error();
    return rename_into_place(*end, data, new_mode, force_mode);
  }
  if (is_written_through(existing.st_mode)) return write_through(path, data);
  if (S_ISDIR(existing.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(existing.st_mode)) return not_a_writable_kind();
  const mode_t mode = force_mode ? new_mode : existing.st_mode & 07777;
  // A link stays: the file it names is the one replaced.
  std::filesystem::path target = path;
  struct stat own {};
  if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    std::error_code ec;
    target = std::filesystem::canonical(path, ec);
    if (ec) return ec;
  }
  return rename_into_place(target, data, mode, true);
}

std::error_code copy_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (S_ISREG(st.st_mode)) {
    auto bytes = read_regular_file(from, static_cast<std::size_t>(-1));
    if (!bytes) return bytes.error();
    return replace_file(to, *bytes, st.st_mode & 07777, /*force_mode=*/true, AtPath::Replace);
  }
  if (!S_ISLNK(st.st_mode)) return file_kind_error(FileKind::NotCopyable);
  auto target = read_link(from);
  if (!target) return target.error();
  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  const std::filesystem::path temp = folder / (".tmp-" + random_suffix());
  if (::symlink(target->c_str(), temp.c_str()) != 0) return last_error();
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    std::error_code ec = last_error();
    ::unlink(temp.c_str());
    return ec;
  }
  return {};
}

}  // namespace platform
