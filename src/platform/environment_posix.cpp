#include "platform/environment.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

extern char** environ;

namespace platform {
namespace {

std::mutex& env_mutex() {
  static std::mutex m;
  return m;
}

// The "NAME=value" strings this process put into its environment, by name. setenv would copy
// each value and never free the copy it replaces, so every secret ever set would stay in memory;
// these are handed to putenv instead, and a replaced one is wiped and freed. Guarded by the
// environment mutex.
class OwnedEntries {
 public:
  // Takes `entry` ("NAME=value", NUL-terminated) into the environment; false when it cannot.
  bool put(const std::string& name, std::unique_ptr<char[]> entry, std::size_t size) {
    if (::putenv(entry.get()) != 0) {
      wipe(entry.get(), size);
      return false;
    }
    auto& slot = entries_[name];
    wipe(slot.text.get(), slot.size);
    slot = Entry{std::move(entry), size};
    return true;
  }
  // After the variable left the environment: its string, if ours, is wiped and freed.
  void drop(const std::string& name) {
    auto found = entries_.find(name);
    if (found == entries_.end()) return;
    wipe(found->second.text.get(), found->second.size);
    entries_.erase(found);
  }
  std::size_t bytes() const {
    std::size_t total = 0;
    for (const auto& [name, entry] : entries_) total += entry.size;
    return total;
  }

 private:
  struct Entry {
    std::unique_ptr<char[]> text;
    std::size_t size = 0;
  };
  static void wipe(char* text, std::size_t size) {
    if (text) ::explicit_bzero(text, size);
  }
  std::unordered_map<std::string, Entry> entries_;
};

OwnedEntries& owned_entries() {
  static OwnedEntries entries;
  return entries;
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
  // Built in place, so the value is copied once, into the string the environment keeps.
  const std::size_t size = name.size() + 1 + value.size() + 1;
  auto entry = std::make_unique<char[]>(size);
  std::memcpy(entry.get(), name.data(), name.size());
  entry[name.size()] = '=';
  std::memcpy(entry.get() + name.size() + 1, value.data(), value.size());
  entry[size - 1] = '\0';
  std::lock_guard lock(env_mutex());
  return owned_entries().put(std::string(name), std::move(entry), size);
}

void unset_env(std::string_view name) {
  if (!acceptable_name(name)) return;
  std::string key(name);
  std::lock_guard lock(env_mutex());
  ::unsetenv(key.c_str());
  owned_entries().drop(key);
}

std::size_t owned_env_bytes() {
  std::lock_guard lock(env_mutex());
  return owned_entries().bytes();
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
