/*
 * Wraps the dynamic loader. open() loads an absolute path with immediate binding and local
 * symbols, and symbol() looks names up in the held handle. The handle is closed once, by the
 * destructor or a move assignment, and a moved-from object holds null. Errors carry the loader's
 * dlerror text, or a fallback when it has none. program_directory reads the running executable's
 * link under /proc.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace platform {
namespace {

// dlerror returns and clears the loader's last message. The fallback is used when no message was
// recorded.
SharedLibraryError last_error(std::string fallback) {
  const char* text = ::dlerror();
  return {text != nullptr ? std::string(text) : std::move(fallback)};
}

}  // namespace

std::expected<SharedLibrary, SharedLibraryError> SharedLibrary::open(const std::filesystem::path& path) {
  // A name without a folder would make the loader search for it.
  if (!path.is_absolute()) return std::unexpected(SharedLibraryError{path.string() + ": not an absolute path"});
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(last_error(path.string() + ": could not be loaded"));
  return SharedLibrary(handle);
}

SharedLibrary::~SharedLibrary() { close(); }

// The source is left null, so its destructor closes nothing.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void SharedLibrary::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

std::expected<void*, SharedLibraryError> SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return std::unexpected(SharedLibraryError{"no library is loaded"});
  ::dlerror();  // a null address alone does not tell a failure
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return std::unexpected(last_error(std::string("undefined symbol: ") + name));
  return address;
}

std::expected<std::filesystem::path, std::error_code> program_directory() {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec);
  return program.parent_path();
}

}  // namespace platform
