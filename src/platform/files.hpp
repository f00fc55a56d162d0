#pragma once
// Whole-file reads and safe replacement of files.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/posix_handles.hpp"

namespace platform {

// True when the path's metadata can be read (following links). Any failure counts as absent.
bool path_exists(const std::filesystem::path& path);

// What stands at a path itself, a link not followed: a dangling link is a Link, not None.
enum class EntryKind { None, File, Link, Folder, Other };
EntryKind entry_kind(const std::filesystem::path& path);

// The descriptor of this process that `path` names: /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, or a link that leads to one of them. Opening such a path would open the file
// behind the descriptor anew (from its start, without the caller's append mode, or a new pipe
// end); the descriptor itself is what the caller handed over. Nothing for any other path.
std::optional<int> own_descriptor_named_by(const std::filesystem::path& path);

// True when `path` leads to the file that standard output is open on (the same device and inode,
// links followed): /dev/stdout, a descriptor that is a copy of it, or the file the shell sent
// standard output to. What is written there is mixed into the program's own output.
bool names_standard_output(const std::filesystem::path& path);

// True when replace_file writes into what the path leads to rather than replacing it: one of
// this process's own descriptors, a named pipe or a character device.
bool is_written_in_place(const std::filesystem::path& path);

// The text a symbolic link holds.
std::expected<std::string, std::error_code> read_link(const std::filesystem::path& path);

// The error of a write to something that is neither a regular file, a named pipe nor a character
// device (a socket, a block device): "not a regular file, a named pipe or a character device".
std::error_code not_a_writable_kind();

// The error of a read that takes only regular files, of anything else: "not a regular file".
std::error_code not_a_regular_file();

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
// waiting or reading on: a folder gives EISDIR, a FIFO, a device or a socket
// not_a_regular_file() (a device is not even opened), a larger file EFBIG.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes);

// A configuration file that a command fills in or merges into is far smaller than this; anything
// larger is not read whole into memory.
inline constexpr std::size_t kMaxConfigFileBytes = 64 * 1024 * 1024;

// The bytes of a configuration file that a command fills in or merges into: read_regular_file()
// with kMaxConfigFileBytes, and never through one of the process's own descriptors (that would
// read the command's own output or input as its template): not_a_regular_file() then.
std::expected<std::string, std::error_code> read_config_file(const std::filesystem::path& path);

// What replace_file does with the entry that already stands at the path.
enum class AtPath {
  // A path the user named for output. A path that names one of the process's own descriptors
  // (own_descriptor_named_by: /dev/stdout >> log.txt) is written through that descriptor, at its
  // offset and in its append mode, when it is open on a regular file (one deleted since
  // included), a named pipe or a character device; the file behind it is neither renamed over
  // nor truncated, and its mode stays. A symbolic link is followed: the file it names (made when the link dangles) is
  // replaced and the link stays. A named pipe or a character device (/dev/null, a pipe a reader
  // waits on) is opened and written, without a temporary file, a rename or a mode change; opening
  // a pipe waits for its reader. A folder gives EISDIR, anything else not_a_writable_kind().
  Follow,
  // A file of the program's own (a git hook it installs): whatever entry stands there, a link
  // included, is replaced by the new file.
  Replace,
};

// Replaces (or creates) a regular file at `path` (see AtPath) with `data` through a temporary file
// in the same folder that is written, flushed to disk and renamed over the target, so a failed
// write never leaves a half-written or emptied file behind (a file-size limit is a write error,
// not the end of the process). The temporary file is readable by its owner only until it is
// complete. A new file gets `new_file_mode` (narrowed by the umask); a file that already exists
// keeps its own permission bits unless `force_mode` is set.
std::error_code replace_file(const std::filesystem::path& path, std::string_view data,
                             unsigned new_file_mode = 0644, bool force_mode = false,
                             AtPath at = AtPath::Follow);

// Puts a copy of the entry at `from` at `to`, replacing whatever entry stands there: a symbolic
// link (dangling or not) as a link holding the same text, a regular file as its bytes and
// permission bits. A folder gives EISDIR; anything else is refused ("not a regular file or a
// symbolic link").
std::error_code copy_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `path` with `data` and `mode` (narrowed by the umask) only when nothing exists there:
// the complete file appears at once or not at all, and an existing file is never replaced
// (EEXIST), not even one that appeared a moment ago.
std::error_code create_new_file(const std::filesystem::path& path, std::string_view data,
                                unsigned mode = 0644);

}  // namespace platform
