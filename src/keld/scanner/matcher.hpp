#pragma once
// Matching of one line, and of a whole text line by line.

#include <cstdint>
#include <string_view>

#include "keld/scanner/finding.hpp"
#include "keld/scanner/patterns.hpp"

namespace keld::scanner {

// Longer lines are never matched: minified and generated files would dominate the run.
inline constexpr std::size_t kMaxLineBytes = 1000;

// Every rule on `line`, then the generic high-entropy pass. Appends to `file_findings`, the list
// of the file being scanned, against whose findings of the same line the generic pass compares.
void scan_line(const SecretPatterns& patterns, std::string_view file, std::uint64_t line_number,
               std::string_view line, double entropy_threshold, Findings& file_findings);

// Appends the findings of a whole text to `findings`, exactly as `scan_line` over each of its
// lines of at most kMaxLineBytes bytes would give them, but searching runs of lines for all rules
// at once first. The first line of `text` is numbered `first_line`. Returns the number of lines
// of `text`.
std::uint64_t scan_text(const SecretPatterns& patterns, std::string_view file, std::string_view text,
               double entropy_threshold, Findings& findings, std::uint64_t first_line = 1);

// Calls `visit(line_number, line)` for each line of `text`: a line ends at a line feed, a
// carriage return right before it is dropped, and text after the last line feed is a last line.
// The first line is numbered `first_line`. Returns the number of lines.
template <class Visit>
std::uint64_t for_each_line(std::string_view text, Visit&& visit, std::uint64_t first_line = 1) {
  std::uint64_t number = first_line - 1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool terminated = end != std::string_view::npos;
    if (!terminated) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (terminated && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(++number, line);
    pos = terminated ? end + 1 : end;
  }
  return number - (first_line - 1);
}

}  // namespace keld::scanner
