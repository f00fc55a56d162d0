#include "keld/scanner/skip.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace keld::scanner {
namespace {

constexpr std::array<std::string_view, 35> kSkipExtensions = {
    "png", "jpg", "jpeg", "gif", "ico", "svg",  "webp",  "bmp", "mp3", "mp4", "wav", "avi",
    "mov", "mkv", "zip",  "tar", "gz",  "rar",  "7z",    "pdf", "doc", "docx", "xls", "xlsx",
    "woff", "woff2", "ttf", "eot", "otf", "exe", "dll", "so", "dylib", "lock", "sum"};

constexpr std::array<std::string_view, 14> kSkipDirs = {
    ".vs",   ".git",  ".tox",  "Pods",   "dist",    "venv",        "build",
    ".venv", ".idea", "target", "vendor", ".vscode", "__pycache__", "node_modules"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_name(const std::string& component) {
  return !component.empty() && component != "." && component != "..";
}

bool has_skipped_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (!is_name(name)) return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  // Bytes that are not UTF-8 can never lower-case to one of the listed extensions.
  if (!text::is_valid_utf8(extension)) return false;
  return listed(kSkipExtensions, text::to_lower(extension));
}

}  // namespace

bool should_skip_path(std::string_view path_text) {
  const std::filesystem::path path{std::string(path_text)};
  if (has_skipped_extension(path)) return true;
  for (const auto& component : path.relative_path()) {
    if (is_name(component.native()) && listed(kSkipDirs, component.native())) return true;
  }
  return false;
}

}  // namespace keld::scanner
