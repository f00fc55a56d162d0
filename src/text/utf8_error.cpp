/*
 * Scans the bytes once for the first UTF-8 fault, reports its offset and how many of its bytes
 * could have begun a valid sequence, and words the result for users.
 */
#include "text/utf8_error.hpp"

namespace text {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Valid range of the second byte after a lead byte; the third and fourth are any continuation.
bool second_byte_fits(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;  // no UTF-16 surrogates
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;  // nothing above U+10FFFF
    default: return is_continuation(b);
  }
}

std::size_t sequence_width(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // 0x80..0xC1 and 0xF5..0xFF lead no sequence, so find_utf8_error reports each of them as a
  // one-byte fault.
  return 0;
}

}  // namespace

std::string Utf8Error::message() const {
  if (error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t width = sequence_width(lead);
    if (width == 0) return Utf8Error{i, 1};
    for (std::size_t k = 1; k < width; ++k) {
      // Input that ends inside a sequence leaves no length: "ab" then E2 82 gives index 2 and the
      // incomplete message, while "ab" then E2 and "(" gives index 2 and length 1.
      if (i + k >= n) return Utf8Error{i, std::nullopt};
      const bool fits = k == 1 ? second_byte_fits(lead, at(i + k)) : is_continuation(at(i + k));
      if (!fits) return Utf8Error{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace text
