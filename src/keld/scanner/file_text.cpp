#include "keld/scanner/file_text.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>

#include "keld/scanner/matcher.hpp"
#include "text/utf8.hpp"

namespace keld::scanner {
namespace {

// Strict UTF-8 checked piece by piece: a code point may be split between two pieces.
class Utf8Check {
 public:
  bool feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (need_ == 0) {
        // Mostly ASCII: skip it eight bytes at a time.
        while (i + 8 <= bytes.size()) {
          std::uint64_t word;
          std::memcpy(&word, bytes.data() + i, 8);
          if (word & 0x8080808080808080ULL) break;
          i += 8;
        }
        if (i == bytes.size()) break;
      }
      if (!step(static_cast<unsigned char>(bytes[i++]))) return false;
    }
    return true;
  }
  bool complete() const { return need_ == 0; }

 private:
  bool step(unsigned char c) {
    if (need_ > 0) {
      if (c < low_ || c > high_) return false;
      low_ = 0x80;
      high_ = 0xBF;
      --need_;
      return true;
    }
    if (c < 0x80) return true;
    // The range of the byte after the lead keeps out overlong forms, surrogates and code points
    // above U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) return expect(1, 0x80, 0xBF);
    if (c == 0xE0) return expect(2, 0xA0, 0xBF);
    if (c == 0xED) return expect(2, 0x80, 0x9F);
    if (c >= 0xE1 && c <= 0xEF) return expect(2, 0x80, 0xBF);
    if (c == 0xF0) return expect(3, 0x90, 0xBF);
    if (c >= 0xF1 && c <= 0xF3) return expect(3, 0x80, 0xBF);
    if (c == 0xF4) return expect(3, 0x80, 0x8F);
    return false;
  }
  bool expect(int need, unsigned char low, unsigned char high) {
    need_ = need;
    low_ = low;
    high_ = high;
    return true;
  }

  int need_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

}  // namespace

bool scan_file(const SecretPatterns& patterns, std::string_view file, const std::string& path,
               double entropy_threshold, Findings& findings, std::string& buffer) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::size_t file_begin = findings.size();
  const auto give_up = [&] {
    findings.resize(file_begin);
    return false;
  };
  Utf8Check utf8;
  // buffer[0, carry) is the start of a line not yet complete; a piece is read after it.
  std::size_t carry = 0;
  std::uint64_t next_line = 1;  // the number of the line that starts at buffer[0]
  bool skipping = false;        // inside a line too long to match, its start already dropped
  while (true) {
    buffer.resize(carry + kReadPieceBytes);
    in.read(buffer.data() + carry, static_cast<std::streamsize>(kReadPieceBytes));
    const auto got = static_cast<std::size_t>(in.gcount());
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
  if (in.bad() || !utf8.complete()) return give_up();
  if (!skipping && carry > 0) {
    scan_text(patterns, file, std::string_view(buffer.data(), carry), entropy_threshold, findings, next_line);
  }
  return true;
}

bool is_scannable_text(std::string_view bytes) {
  // Source files are mostly ASCII: skip it eight bytes at a time, then check the rest properly.
  std::size_t pos = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (pos + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    if (word & kHighBits) break;
    pos += 8;
  }
  return text::is_valid_utf8(bytes.substr(pos));
}

}  // namespace keld::scanner
