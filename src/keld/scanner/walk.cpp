/*
 * Lists the regular files under a root path, using an explicit stack of open directory iterators
 * in place of recursion. collect_files checks the root itself and passes a folder, or a link to
 * one, to walk_folder, which pushes each subfolder as soon as it meets it, so the walk is depth
 * first and skipped paths are never opened.
 */
#include "keld/scanner/walk.hpp"

#include <filesystem>
#include <system_error>

#include "keld/scanner/skip.hpp"

namespace keld::scanner {
namespace fs = std::filesystem;

namespace {

// Joins without doubling a slash: ("src/", "a.c") and ("src", "a.c") both give "src/a.c".
std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Lists one folder, entering each subfolder at once. The explicit stack keeps a deep tree from
// exhausting the call stack.
void walk_folder(const std::string& root, std::vector<std::string>& files) {
  struct Level {
    std::string path;
    fs::directory_iterator it;
  };
  std::vector<Level> stack;
  std::error_code ec;
  fs::directory_iterator first(root, ec);
  if (ec) return;
  stack.push_back({root, std::move(first)});
  while (!stack.empty()) {
    // This reference is not used after the push_back below, which may move the stack's elements.
    auto& level = stack.back();
    if (level.it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    // Copied because the increment below replaces the entry the iterator holds; incrementing
    // before any push also means the parent resumes at its next entry.
    const fs::directory_entry entry = *level.it;
    const std::string path = join(level.path, entry.path().filename().native());
    level.it.increment(ec);
    if (ec) level.it = fs::directory_iterator();  // a folder that stops listing ends there
    if (should_skip_path(path)) continue;
    // symlink_status does not follow links, so a link is neither a directory nor a regular file
    // here and is dropped.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      fs::directory_iterator sub(path, ec);
      if (!ec) stack.push_back({path, std::move(sub)});
    } else if (fs::is_regular_file(status)) {
      files.push_back(path);
    }
  }
}

}  // namespace

std::vector<std::string> collect_files(std::string_view root_text) {
  std::vector<std::string> files;
  const std::string root(root_text);
  if (should_skip_path(root)) return files;
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(root, ec);
  if (ec) return files;
  if (fs::is_regular_file(own)) {
    files.push_back(root);
  } else if (fs::is_directory(own) || (fs::is_symlink(own) && fs::is_directory(fs::status(root, ec)))) {
    walk_folder(root, files);
  }
  return files;
}

}  // namespace keld::scanner
