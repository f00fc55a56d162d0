// The secret scanner on a whole file: the input is written to a scratch file and scanned with
// scan_file, as `keld scan` does. A file is scanned exactly when it is valid UTF-8, and its
// findings must be those of scan_line over each of its lines of at most kMaxLineBytes bytes.
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "keld/scanner/file_text.hpp"
#include "keld/scanner/matcher.hpp"
#include "keld/scanner/patterns.hpp"
#include "text/utf8.hpp"

namespace {

constexpr double kDefaultThreshold = 0.75;  // `keld scan`'s default

const keld::scanner::SecretPatterns& patterns() {
  static const keld::scanner::SecretPatterns built = keld::scanner::build_secret_patterns();
  return built;
}

std::string* scratch_file = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static fuzz::ScratchDir scratch;
  static std::string file = (scratch.path() / "scanned.txt").string();
  scratch_file = &file;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sc = keld::scanner;
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::write_whole_file(*scratch_file, text);

  sc::Findings from_file;
  static std::string buffer;  // reused from file to file, as `keld scan` does
  const bool scanned =
      sc::scan_file(patterns(), "scanned.txt", *scratch_file, kDefaultThreshold, from_file, buffer);
  if (scanned != sc::is_scannable_text(text))
    fuzz::broken("scan_file and is_scannable_text disagree");
  if (!scanned) {
    if (!from_file.empty()) fuzz::broken("a file not scanned left findings");
    return 0;
  }
  sc::Findings by_line;
  sc::for_each_line(text, [&](std::uint64_t number, std::string_view line) {
    if (line.size() <= sc::kMaxLineBytes)
      sc::scan_line(patterns(), "scanned.txt", number, line, kDefaultThreshold, by_line);
  });
  if (from_file != by_line) fuzz::broken("scan_file and scan_line over the lines disagree");
  return 0;
}
