#pragma once
// Whole-file reads and safe replacement of files.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/posix_handles.hpp"

namespace platform {

// True when the path's metadata can be read (following links). Any failure counts as absent.
bool path_exists(const std::filesystem::path& path);

// A file opened for reading, a piece at a time; closed when destroyed.
class InputFile {
 public:
  // A missing file or no access is an error; a folder opens, and its first read fails (EISDIR).
  static std::expected<InputFile, std::error_code> open(const std::filesystem::path& path);
  explicit InputFile(posix::Fd fd);
  ~InputFile();
  InputFile(InputFile&&) noexcept;
  InputFile& operator=(InputFile&&) noexcept;

  // The next bytes, at most out.size(); 0 at the end of the file. Interrupted reads are retried.
  std::expected<std::size_t, std::error_code> read(std::span<char> out);

 private:
  posix::Fd fd_;
};

// The whole file's bytes. A folder, a missing file or no access is an error.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The bytes of a regular file of at most `max_bytes` bytes. Anything else is refused without
// waiting or reading on: a folder gives EISDIR, a FIFO or a device EINVAL, a larger file EFBIG.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes);

// Replaces (or creates) `path` with `data` through a temporary file in the same folder that is
// written, flushed to disk and renamed over the target, so a failed write never leaves a
// half-written or emptied file behind (a file-size limit is a write error, not the end of the
// process). The temporary file is readable by its owner only until it is complete. A new file
// gets `new_file_mode` (narrowed by the umask); a file that already
// exists keeps its own permission bits unless `force_mode` is set. Links are replaced, not
// followed.
std::error_code replace_file(const std::filesystem::path& path, std::string_view data,
                             unsigned new_file_mode = 0644, bool force_mode = false);

// Creates `path` with `data` and `mode` (narrowed by the umask) only when nothing exists there:
// the complete file appears at once or not at all, and an existing file is never replaced
// (EEXIST), not even one that appeared a moment ago.
std::error_code create_new_file(const std::filesystem::path& path, std::string_view data,
                                unsigned mode = 0644);

}  // namespace platform
