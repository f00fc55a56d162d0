/*
 * Byte-level UTF-8 validation and decoding without a library. code_point_length and Utf8Check
 * accept the same sequences: the first looks ahead from one position, and the second is a state
 * machine that carries an unfinished sequence from one piece to the next. next_code_point takes
 * its length from code_point_length, and the counting and truncation helpers trust their input to
 * be valid already.
 */
#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace text {

std::optional<std::size_t> code_point_length(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  // Tests byte i after pos against a range and returns false when the text ends first; the lead
  // byte picks a narrower range for the first continuation.
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    if (pos + i >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[pos + i]);
    return b >= lo && b <= hi;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? std::optional<std::size_t>(2) : std::nullopt;
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? std::optional<std::size_t>(3) : std::nullopt;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF)
    return cont(1) && cont(2) ? std::optional<std::size_t>(3) : std::nullopt;
  if (b0 == 0xED)  // excludes the UTF-16 surrogates
    return cont(1, 0x80, 0x9F) && cont(2) ? std::optional<std::size_t>(3) : std::nullopt;
  if (b0 == 0xF0)
    return cont(1, 0x90) && cont(2) && cont(3) ? std::optional<std::size_t>(4) : std::nullopt;
  if (b0 >= 0xF1 && b0 <= 0xF3)
    return cont(1) && cont(2) && cont(3) ? std::optional<std::size_t>(4) : std::nullopt;
  if (b0 == 0xF4)
    return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? std::optional<std::size_t>(4)
                                                     : std::nullopt;
  return std::nullopt;
}

bool is_valid_utf8(std::string_view s) {
  Utf8Check check;
  return check.feed(s) && check.complete();
}

bool Utf8Check::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The fast path runs only between sequences, because a byte inside a sequence must go through
    // step to be checked against its range.
    if (need_ == 0) {
      // Mostly ASCII: skip it eight bytes at a time.
      while (i + 8 <= bytes.size()) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        // A byte with its high bit set ends the fast path and goes to step; memcpy reads the eight
        // bytes without needing them aligned.
        if (word & 0x8080808080808080ULL) break;
        i += 8;
      }
      if (i == bytes.size()) break;
    }
    if (!step(static_cast<unsigned char>(bytes[i++]))) return false;
  }
  return true;
}

bool Utf8Check::step(unsigned char c) {
  if (need_ > 0) {
    if (c < low_ || c > high_) return false;
    // Only the first continuation byte has a range set by its lead; each later one takes any of
    // 0x80..0xBF.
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

bool Utf8Check::expect(int need, unsigned char low, unsigned char high) {
  need_ = need;
  low_ = low;
  high_ = high;
  return true;
}

char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = code_point_length(s, pos).value_or(1);
  char32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  pos += len;
  return cp;
}

std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view truncate_at_boundary(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace text
