#pragma once
// Unbiased draws for keld generate, taken from the operating system's random source through a
// small buffer so a long password does not cost one system call per character.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace keld::generate {

class RandomDraws {
 public:
  RandomDraws() = default;
  ~RandomDraws();
  RandomDraws(const RandomDraws&) = delete;
  RandomDraws& operator=(const RandomDraws&) = delete;

  // A whole number drawn uniformly from 0 to n - 1 (n at least 1). The excess range of the raw
  // draw is rejected and drawn again, so no value is favoured.
  std::uint32_t below(std::uint32_t n);

  // Fills `out` with random bytes.
  void fill(std::span<std::uint8_t> out);

 private:
  std::uint8_t next_byte();

  // Generated secrets pass through this buffer, so it is wiped when the draws end.
  std::array<std::uint8_t, 256> buffer_{};
  std::size_t used_ = buffer_.size();
};

}  // namespace keld::generate
