#pragma once
// Shared libraries loaded while the program runs, and the folder of the running program, where
// the program's own loadable modules are kept.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

struct SharedLibraryError {
  std::string text;  // the loader's own description: "<path>: cannot open shared object file: ..."
};

// One loaded library, unloaded when destroyed; moved, never copied. Nothing taken from it may be
// used after it is gone.
class SharedLibrary {
 public:
  // Loads the library at `path`, binding all its symbols at once, so an unresolved one is a
  // failure here rather than later; its symbols are not made visible to other libraries. `path`
  // must be absolute: the file is never searched for (the current folder, the library path).
  static std::expected<SharedLibrary, SharedLibraryError> open(const std::filesystem::path& path);

  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of the symbol `name` the library defines, or an error when it defines none.
  std::expected<void*, SharedLibraryError> symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void close();

  void* handle_ = nullptr;
};

// The folder that holds the running program's file, with symbolic links resolved; the same
// whatever the current folder or the name the program was started by.
std::expected<std::filesystem::path, std::error_code> program_directory();

}  // namespace platform
