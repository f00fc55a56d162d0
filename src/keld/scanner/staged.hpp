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
};

// Added, copied, modified and type-changed paths in the index, as git names them (relative to the top of the
// repository, raw bytes). git that ends with a non-zero status (outside a repository) gives an
// empty list; git that cannot be started is an error.
std::expected<std::vector<std::string>, GitError> list_staged_files();

// The staged content of each of `paths`, read from the index in one git call. A path without
// staged file content (a submodule, a path no longer in the index) has no entry.
class StagedContents {
 public:
  std::optional<std::string_view> find(const std::string& path) const;

 private:
  friend std::expected<StagedContents, GitError> read_staged_contents(const std::vector<std::string>& paths);
  // git's whole answer, and each blob as a view into it: the content is held once.
  std::unique_ptr<const std::string> output_;
  std::map<std::string, std::string_view> blobs_;
};

std::expected<StagedContents, GitError> read_staged_contents(const std::vector<std::string>& paths);

}  // namespace keld::scanner
