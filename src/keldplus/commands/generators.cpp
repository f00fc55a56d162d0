// Random texts drawn without bias from the system's random source, and wiped when a draw fails.

#include "keldplus/commands/generators.hpp"

#include <algorithm>
#include <array>

#include "platform/random.hpp"

namespace keldplus::commands {

std::expected<std::string, std::error_code> random_string(std::size_t length, bool alphanumeric) {
  const std::string_view alphabet = alphanumeric ? kAlphanumericAlphabet : kPasswordAlphabet;
  // A byte below the largest multiple of the alphabet's size maps onto it evenly; the bytes above
  // are thrown away rather than folded in with a bias.
  const unsigned limit = 256 - 256 % alphabet.size();
  std::string out;
  out.reserve(length);
  std::array<std::uint8_t, 4096> buffer{};
  std::error_code failure;
  while (out.size() < length && !failure) {
    failure = platform::random_bytes(std::span<std::uint8_t>(buffer));
    if (failure) break;
    for (std::uint8_t b : buffer) {
      if (out.size() == length) break;
      if (b < limit) out += alphabet[b % alphabet.size()];
    }
  }
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  if (failure) {
    std::fill(out.begin(), out.end(), '\0');
    return std::unexpected(failure);
  }
  return out;
}

}  // namespace keldplus::commands
