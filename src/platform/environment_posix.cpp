#include "platform/environment.hpp"

#include <cstdlib>
#include <mutex>

extern char** environ;

namespace platform {
namespace {

std::mutex& env_mutex() {
  static std::mutex m;
  return m;
}

bool acceptable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
  if (!acceptable_name(name)) return std::nullopt;
  std::string key(name);
  std::lock_guard lock(env_mutex());
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool has_env(std::string_view name) { return get_env(name).has_value(); }

bool set_env(std::string_view name, std::string_view value) {
  if (!acceptable_name(name) || value.find('\0') != std::string_view::npos) return false;
  std::string key(name);
  std::string val(value);
  std::lock_guard lock(env_mutex());
  return ::setenv(key.c_str(), val.c_str(), 1) == 0;
}

void unset_env(std::string_view name) {
  if (!acceptable_name(name)) return;
  std::string key(name);
  std::lock_guard lock(env_mutex());
  ::unsetenv(key.c_str());
}

std::vector<std::pair<std::string, std::string>> env_snapshot() {
  std::vector<std::pair<std::string, std::string>> out;
  std::lock_guard lock(env_mutex());
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return out;
}

}  // namespace platform
