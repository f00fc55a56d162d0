#include "keld/scanner/file_text.hpp"

#include <cstdint>
#include <cstring>

#include "keld/scanner/matcher.hpp"
#include "platform/files.hpp"
#include "text/utf8.hpp"

namespace keld::scanner {

bool scan_file(const SecretPatterns& patterns, std::string_view file, const std::string& path,
               double entropy_threshold, Findings& findings, std::string& buffer) {
  auto in = platform::InputFile::open(path);
  if (!in) return false;
  const std::size_t file_begin = findings.size();
  const auto give_up = [&] {
    findings.resize(file_begin);
    return false;
  };
  text::Utf8Check utf8;
  // buffer[0, carry) is the start of a line not yet complete; a piece is read after it.
  std::size_t carry = 0;
  std::uint64_t next_line = 1;  // the number of the line that starts at buffer[0]
  bool skipping = false;        // inside a line too long to match, its start already dropped
  while (true) {
    buffer.resize(carry + kReadPieceBytes);
    const auto read = in->read(std::span(buffer.data() + carry, kReadPieceBytes));
    if (!read) return give_up();
    const std::size_t got = *read;
    if (got == 0) break;
    if (!utf8.feed(std::string_view(buffer.data() + carry, got))) return give_up();
    const std::string_view held(buffer.data(), carry + got);
    std::size_t start = 0;
    if (skipping) {
      const auto end_of_long = held.find('\n');
      if (end_of_long == std::string_view::npos) continue;
      skipping = false;
      ++next_line;
      start = end_of_long + 1;
    }
    const auto last_feed = held.rfind('\n');
    if (last_feed != std::string_view::npos && last_feed >= start) {
      const std::string_view lines = held.substr(start, last_feed + 1 - start);
      next_line += scan_text(patterns, file, lines, entropy_threshold, findings, next_line);
      start = last_feed + 1;
    }
    carry = held.size() - start;
    // Longer than a line can be with its carriage return: it would never be matched.
    if (carry > kMaxLineBytes + 1) {
      skipping = true;
      carry = 0;
    } else {
      std::memmove(buffer.data(), buffer.data() + start, carry);
    }
  }
  if (!utf8.complete()) return give_up();
  if (!skipping && carry > 0) {
    scan_text(patterns, file, std::string_view(buffer.data(), carry), entropy_threshold, findings, next_line);
  }
  return true;
}

bool is_scannable_text(std::string_view bytes) { return text::is_valid_utf8(bytes); }

}  // namespace keld::scanner
