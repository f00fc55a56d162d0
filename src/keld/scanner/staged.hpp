#pragma once
// The files staged for the next commit, and their content as staged (from git's index, not from
// the working tree, which may differ or no longer hold them).

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keld::scanner {

struct GitError {
  std::string message;  // the fixed message of the fatal stop
  std::string cause;    // what the system or git said
  bool git_failed = false;  // git ran and ended with a non-zero status
};

// Added, copied, modified and type-changed paths in the index, as git names them (relative to the top of the
// repository, raw bytes). git that cannot be started, or that ends with a non-zero status
// (outside a repository), is an error carrying the first line of what git said.
std::expected<std::vector<std::string>, GitError> list_staged_files();

// The staged content of each of `paths`, read from the index. What is staged is first looked up
// in one git call; the content is then read a part of the list at a time, as it is asked for in
// list order, so a large commit is never held whole. A path without staged file content (a
// submodule, a path no longer in the index) has no content.
class StagedContents {
 public:
  // Nothing when `path` has no staged content; an error when git fails to give it.
  std::expected<std::optional<std::string_view>, GitError> find(const std::string& path);

 private:
  friend std::expected<StagedContents, GitError> read_staged_contents(const std::vector<std::string>& paths);
  struct Blob {
    std::string oid;
    std::size_t size = 0;
    std::size_t part = 0;
    std::size_t offset = 0;  // of the content in `loaded_`, while its part is the loaded one
  };
  std::expected<void, GitError> load_part(std::size_t part);

  std::vector<Blob> blobs_;
  std::map<std::string, std::size_t> by_path_;
  std::size_t loaded_part_ = static_cast<std::size_t>(-1);
  std::string loaded_;  // git's answer for the loaded part; the blobs of that part view into it
};

std::expected<StagedContents, GitError> read_staged_contents(const std::vector<std::string>& paths);

}  // namespace keld::scanner
