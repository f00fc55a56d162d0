#pragma once
// Finding the project whose root folder holds a path: both sides made canonical the same way,
// then compared name by name.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vault::mcp {

// The absolute path with every link, "." and ".." resolved (realpath). It only looks paths up,
// never opens them, so a FIFO or a device cannot block the caller. A relative path is taken
// from the process's current folder. Failure: the operating system's description, as
// "No such file or directory (os error 2)"; a path holding NUL is refused the same way.
std::expected<std::string, std::string> canonical_path(std::string_view path);

// Whether `path` lies under `root` (both canonical), comparing whole names: "/proj" holds
// "/proj" and "/proj/src" but not "/project".
bool root_holds(std::string_view root, std::string_view path);

// The best project for one path among the projects offered in turn: the one whose canonical
// root is longest in bytes; of equal lengths the first offered stays.
class ProjectMatch {
 public:
  explicit ProjectMatch(std::string canonical_path) : path_(std::move(canonical_path)) {}

  // Offers a project whose root has been made canonical; ignored unless its root holds the path.
  void consider(std::string_view id, std::string_view name, std::string_view canonical_root);

  struct Best {
    std::string id;
    std::string name;
    std::size_t root_length = 0;
  };
  const std::optional<Best>& best() const { return best_; }

 private:
  std::string path_;
  std::optional<Best> best_;
};

}  // namespace vault::mcp
