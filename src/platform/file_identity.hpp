#pragma once
// Which file a path names, as the file system tells files apart: device and inode, following
// links. Two paths name the same file exactly when their identities are equal.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nothing when the path names no file (or a link that leads nowhere).
std::optional<FileIdentity> file_identity(const std::string& path);

}  // namespace platform
