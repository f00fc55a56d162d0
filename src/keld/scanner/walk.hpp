#pragma once
// The file list of a folder scan.

#include <string>
#include <string_view>
#include <vector>

namespace keld::scanner {

// The regular files under `root`, depth first, each folder's entries in the order the file system
// lists them, a subfolder entered as soon as it is reached. Paths are `root` as given, then the
// names down to the file, each after a "/" (none is added after a root that ends in one). Links
// are neither followed nor listed, except that a root which is a link to a folder is walked.
// Skipped paths are left out and skipped folders not entered; entries that cannot be read are
// left out without a word. A root that is a regular file gives itself.
std::vector<std::string> collect_files(std::string_view root);

}  // namespace keld::scanner
