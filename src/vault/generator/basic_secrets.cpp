/*
 * Generates PINs, hexadecimal secrets and base64url secrets from a RandomSource. Each public
 * function runs its private _drawn counterpart, which checks the length and draws, and hands that
 * result together with the same source to unless_random_failed. The entropy comes from the length
 * alone, log2(10) bits per PIN digit or 8 bits per random byte, and rated() turns it into a
 * strength.
 */
#include "vault/generator/basic_secrets.hpp"

#include <openssl/crypto.h>

#include <cmath>
#include <vector>

#include "text/encoding.hpp"

namespace vault::generator {
namespace {

// Random bytes, one 32-bit draw each; the buffer is wiped once encoded.
struct RandomBytes {
  std::vector<std::uint8_t> bytes;
  RandomBytes(std::size_t count, RandomSource& rng) : bytes(count) {
    for (auto& b : bytes) b = random_byte(rng);
  }
  ~RandomBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

GenerateResult generate_pin_drawn(std::uint8_t digits, RandomSource& rng) {
  if (digits < 4) return std::unexpected("PIN must be at least 4 digits");
  if (digits > 12) return std::unexpected("PIN cannot exceed 12 digits");
  std::string value;
  for (std::uint8_t i = 0; i < digits; ++i) value += static_cast<char>('0' + random_below(rng, 10));
  // Six digits give 6 × 3.32 ≈ 19.9 bits. Even the longest PIN, 12 digits, gives about 39.9 bits,
  // just under the 40-bit Fair limit, so every PIN is rated Weak.
  return rated(std::move(value), digits * std::log2(10.0));
}

}  // namespace

GenerateResult generate_pin(std::uint8_t digits, RandomSource& rng) {
  return unless_random_failed(rng, generate_pin_drawn(digits, rng));
}

namespace {

GenerateResult generate_hex_secret_drawn(std::uint8_t byte_count, RandomSource& rng) {
  if (byte_count < 8) return std::unexpected("Hex string must be at least 8 bytes (16 characters)");
  if (byte_count > 64) return std::unexpected("Hex string cannot exceed 64 bytes (128 characters)");
  RandomBytes random(byte_count, rng);
  // The bytes are encoded while `random` is still alive, so its destructor wipes them only after
  // the hex text exists. For example, 16 bytes give 128 bits, rated Excellent.
  return rated(text::hex_encode(random.bytes), byte_count * 8.0);
}

}  // namespace

GenerateResult generate_hex_secret(std::uint8_t byte_count, RandomSource& rng) {
  return unless_random_failed(rng, generate_hex_secret_drawn(byte_count, rng));
}

namespace {

GenerateResult generate_base64_secret_drawn(std::uint8_t byte_count, RandomSource& rng) {
  if (byte_count < 16) return std::unexpected("Base64 string must be at least 16 bytes");
  if (byte_count > 64) return std::unexpected("Base64 string cannot exceed 64 bytes");
  RandomBytes random(byte_count, rng);
  // The bound of 16 bytes means at least 128 bits, so every base64 secret is rated Excellent.
  return rated(text::base64url_encode(random.bytes), byte_count * 8.0);
}

}  // namespace

GenerateResult generate_base64_secret(std::uint8_t byte_count, RandomSource& rng) {
  return unless_random_failed(rng, generate_base64_secret_drawn(byte_count, rng));
}

}  // namespace vault::generator
