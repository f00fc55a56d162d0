#pragma once
// Reading a file the scanner may look at.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "keld/scanner/finding.hpp"
#include "keld/scanner/patterns.hpp"

namespace keld::scanner {

// Files are read this much at a time, whatever their size.
inline constexpr std::size_t kReadPieceBytes = std::size_t{1} << 20;

// Scans the file at `path` (shown as `file`) into `findings`, reading it a bounded piece at a
// time, so memory never grows with the file: lines longer than kMaxLineBytes are passed over
// without being held. The findings are those of scan_text() over the whole content. False, with
// nothing added, when the file cannot be read or is not valid UTF-8. `buffer` is working storage,
// reused from file to file.
bool scan_file(const SecretPatterns& patterns, std::string_view file, const std::string& path,
               double entropy_threshold, Findings& findings, std::string& buffer);

// Only valid UTF-8 is scanned: images, UTF-16 and legacy 8-bit text are passed over whole.
bool is_scannable_text(std::string_view bytes);

}  // namespace keld::scanner
