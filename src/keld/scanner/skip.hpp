#pragma once
// Which paths a scan never reads: binary and lock-file extensions, and dependency, build-output
// and tool folders.

#include <string_view>

namespace keld::scanner {

// True when the file or folder at `path` (bytes, as the file system names it) is excluded: its
// lower-cased extension is a skipped one, or any of its name components, the root's included, is
// a skipped folder name.
bool should_skip_path(std::string_view path);

}  // namespace keld::scanner
