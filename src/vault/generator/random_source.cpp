#include "vault/generator/random_source.hpp"

#include <bit>
#include <limits>
#include <utility>

#include <openssl/crypto.h>

#include "platform/os_error.hpp"
#include "platform/random.hpp"

namespace vault::generator {
namespace {

__extension__ typedef unsigned __int128 uint128;

// Fresh bytes, or zeros and the system's error kept in `failure` (the first one counts).
void system_bytes(std::span<std::uint8_t> out, std::error_code& failure) {
  if (auto err = platform::random_bytes(out)) {
    OPENSSL_cleanse(out.data(), out.size());
    if (!failure) failure = err;
  }
}

// `size` bytes of `source` read as a little-endian number.
std::uint64_t little_endian(RandomSource& source, std::size_t size) {
  std::uint8_t bytes[8] = {};
  source.fill_random_bytes(std::span(bytes, size));
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  OPENSSL_cleanse(bytes, sizeof bytes);
  return value;
}

class SystemRandom final : public RandomSource {
 public:
  std::uint32_t next_u32() override { return static_cast<std::uint32_t>(little_endian(*this, 4)); }
  std::uint64_t next_u64() override { return little_endian(*this, 8); }
  void fill_random_bytes(std::span<std::uint8_t> out) override { system_bytes(out, failure_); }
  std::error_code take_failure() override { return std::exchange(failure_, {}); }

 private:
  std::error_code failure_;
};

std::uint64_t below_32(RandomSource& rng, std::uint32_t n) {
  // The accepted zone is the largest multiple of n that starts at 0 and fits, so every result
  // is reached by the same number of draws.
  const std::uint32_t zone = (n << std::countl_zero(n)) - 1;
  for (;;) {
    const std::uint64_t product = std::uint64_t{rng.next_u32()} * n;
    if (static_cast<std::uint32_t>(product) <= zone) return product >> 32;
  }
}

}  // namespace

RandomSource& system_random() {
  thread_local SystemRandom source;  // every draw asks the system; only a refusal is kept
  return source;
}

BufferedRandom::~BufferedRandom() { OPENSSL_cleanse(buffer_.data(), buffer_.size()); }

std::uint32_t BufferedRandom::next_u32() { return static_cast<std::uint32_t>(little_endian(*this, 4)); }

std::uint64_t BufferedRandom::next_u64() { return little_endian(*this, 8); }

void BufferedRandom::fill_random_bytes(std::span<std::uint8_t> out) {
  for (std::uint8_t& b : out) {
    if (used_ == buffer_.size()) {
      system_bytes(buffer_, failure_);
      used_ = 0;
    }
    b = buffer_[used_];
    buffer_[used_++] = 0;
  }
}

std::error_code BufferedRandom::take_failure() { return std::exchange(failure_, {}); }

std::string random_failure_text(const std::error_code& error) { return "Error: " + platform::os_error_text(error); }

std::uint64_t random_below_wide(RandomSource& rng, std::uint64_t n) {
  if (n == 0) return 0;
  const std::uint64_t zone = (n << std::countl_zero(n)) - 1;
  for (;;) {
    const uint128 product = uint128{rng.next_u64()} * n;
    if (static_cast<std::uint64_t>(product) <= zone) return static_cast<std::uint64_t>(product >> 64);
  }
}

std::uint64_t random_below(RandomSource& rng, std::uint64_t n) {
  if (n == 0) return 0;
  if (n <= std::numeric_limits<std::uint32_t>::max()) return below_32(rng, static_cast<std::uint32_t>(n));
  return random_below_wide(rng, n);
}

std::uint8_t random_byte(RandomSource& rng) { return static_cast<std::uint8_t>(rng.next_u32()); }

}  // namespace vault::generator
