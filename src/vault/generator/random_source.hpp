#pragma once
// The random source every generator draws through. Production code uses the operating system's
// cryptographic source, asked anew for every draw; tests pass a source of their own to script
// the exact sequence of draws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <system_error>

namespace vault::generator {

// A source that the system refuses gives zero bytes from then on and keeps the system's error
// until take_failure() collects it. Whoever draws must collect it before using what was drawn:
// every generator below does, so none ever returns a value made without fresh randomness.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint32_t next_u32() = 0;
  virtual std::uint64_t next_u64() = 0;
  virtual void fill_random_bytes(std::span<std::uint8_t> out) = 0;
  // The error of a draw the system refused since the last call, or no error; clears it.
  virtual std::error_code take_failure() { return {}; }
};

// The operating system's source (getrandom), one per thread. Draws are little-endian.
RandomSource& system_random();

// The operating system's source read through a small buffer, so a long run of draws (a long
// password) does not cost one system call each. Bytes pass through the buffer once and are wiped
// as they are used and when the source ends.
class BufferedRandom final : public RandomSource {
 public:
  BufferedRandom() = default;
  ~BufferedRandom() override;
  BufferedRandom(const BufferedRandom&) = delete;
  BufferedRandom& operator=(const BufferedRandom&) = delete;

  std::uint32_t next_u32() override;
  std::uint64_t next_u64() override;
  void fill_random_bytes(std::span<std::uint8_t> out) override;
  std::error_code take_failure() override;

 private:
  std::array<std::uint8_t, 256> buffer_{};
  std::size_t used_ = buffer_.size();
  std::error_code failure_;
};

// "Error: <the system's description>": how a refused draw is reported.
std::string random_failure_text(const std::error_code& error);

// `result`, unless `rng` failed while making it: then the failure text.
template <class T>
std::expected<T, std::string> unless_random_failed(RandomSource& rng, std::expected<T, std::string> result) {
  if (const auto error = rng.take_failure()) return std::unexpected(random_failure_text(error));
  return result;
}

// A uniform number from 0 to n - 1 (n at least 1; 0 gives 0 without a draw), by rejection on the
// high half of the product of a draw and n, never by a biased remainder. Counts up to 2^32 - 1
// use 32-bit draws, larger ones 64-bit draws.
std::uint64_t random_below(RandomSource& rng, std::uint64_t n);

// The same with 64-bit draws whatever the size of n.
std::uint64_t random_below_wide(RandomSource& rng, std::uint64_t n);

// One random byte: the low 8 bits of a 32-bit draw.
std::uint8_t random_byte(RandomSource& rng);

}  // namespace vault::generator
