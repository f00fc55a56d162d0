/*
 * Uniform random draws through a 256-byte buffer. The counter starts at the buffer's end, so the
 * first next_byte refills the buffer from the platform source; each byte is then handed out once
 * and its slot zeroed. fill and below take bytes only through next_byte, and the destructor wipes
 * the buffer. A failed refill goes to console::fatal.
 */
#include "keld/commands/generate_random.hpp"

#include <openssl/crypto.h>

#include "console/output.hpp"
#include "platform/os_error.hpp"
#include "platform/random.hpp"

namespace keld::generate {

RandomDraws::~RandomDraws() { OPENSSL_cleanse(buffer_.data(), buffer_.size()); }

std::uint8_t RandomDraws::next_byte() {
  if (used_ == buffer_.size()) {
    if (auto ec = platform::random_bytes(std::span<std::uint8_t>(buffer_))) {
      console::fatal("Failed to read random bytes", platform::os_error_text(ec));
    }
    used_ = 0;
  }
  const std::uint8_t b = buffer_[used_];
  buffer_[used_++] = 0;
  return b;
}

void RandomDraws::fill(std::span<std::uint8_t> out) {
  for (auto& b : out) b = next_byte();
}

std::uint32_t RandomDraws::below(std::uint32_t n) {
  if (n <= 1) return 0;
  // Draw as few bytes as cover the range; accept only values below the largest multiple of n.
  int bytes = 1;
  std::uint64_t span = 256;
  while (span < n) {
    ++bytes;
    span <<= 8;
  }
  // For n = 62: span is 256 and limit is 256 - 256 % 62 = 248, so raw bytes 248 to 255 are drawn
  // again.
  const std::uint64_t limit = span - span % n;
  for (;;) {
    std::uint64_t x = 0;
    for (int i = 0; i < bytes; ++i) x = (x << 8) | next_byte();
    if (x < limit) return static_cast<std::uint32_t>(x % n);
  }
}

}  // namespace keld::generate
