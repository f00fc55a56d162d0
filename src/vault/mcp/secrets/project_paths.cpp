/*
 * Matches a path to the project whose root holds it. Paths are made canonical with `realpath`,
 * containment is tested component by component, and `ProjectMatch` keeps the longest root offered.
 */
#include "vault/mcp/secrets/project_paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/os_error.hpp"

namespace vault::mcp {

std::expected<std::string, std::string> canonical_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(platform::os_error_text(EINVAL));
  const std::string text(path);
  // `errno` is cleared so that a failure which leaves it unset can fall back to ENOENT.
  errno = 0;
  // With a null buffer, `realpath` allocates the result; `unique_ptr` releases it with `free`.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(platform::os_error_text(errno != 0 ? errno : ENOENT));
  return std::string(resolved.get());
}

bool root_holds(std::string_view root, std::string_view path) {
  const std::filesystem::path root_path(root);
  const std::filesystem::path full_path(path);
  auto at = full_path.begin();
  for (const auto& component : root_path) {
    // A trailing separator shows as one empty last name; it adds nothing to the root.
    if (component.empty()) continue;
    // Names are compared whole, so the root "/proj" fails against "/project" at its second
    // component.
    if (at == full_path.end() || *at != component) return false;
    ++at;
  }
  return true;
}

void ProjectMatch::consider(std::string_view id, std::string_view name, std::string_view canonical_root) {
  if (!root_holds(canonical_root, path_)) return;
  // Using `<=` keeps the first of equal-length roots. For the path "/a/b/c", the root "/a/b" (4
  // bytes) replaces "/a" (2 bytes).
  if (best_ && canonical_root.size() <= best_->root_length) return;
  best_ = Best{std::string(id), std::string(name), canonical_root.size()};
}

}  // namespace vault::mcp
