#pragma once
// What the harnesses share: the input as text, a scratch folder for harnesses whose parser reads
// a file, and the argv encoding of the command-line harnesses.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A fresh folder for the life of the process, removed when it exits normally: in /dev/shm when
// there is one (a file rewritten for every input is much faster in memory than on a disk), else
// below $TMPDIR or /tmp. A harness that crashes leaves it behind; it holds only fuzz input.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
    std::string pattern = base + "/keld-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Replaces the file's content with `data` (the harness aborts when it cannot).
inline void write_whole_file(const std::filesystem::path& path, std::string_view data) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(data.data(), 1, data.size(), file) != data.size() ||
      std::fclose(file) != 0) {
    std::perror("writing the fuzz input");
    std::abort();
  }
}

// The command-line encoding: the words after the program name, separated by NUL bytes. An empty
// input is no word at all; otherwise n NUL bytes give n + 1 words, so "a\0" is "a" and "".
inline std::vector<std::string> split_argv(std::string_view input) {
  std::vector<std::string> words;
  if (input.empty()) return words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = input.find('\0', start);
    words.emplace_back(
        input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) return words;
    start = nul + 1;
  }
}

// Stops the harness at a broken promise of the code under test; libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace fuzz
