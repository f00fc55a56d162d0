#pragma once
// PINs, hexadecimal secrets and base64url secrets.

#include <cstdint>
#include <expected>
#include <string>

#include "vault/generator/generated_secret.hpp"
#include "vault/generator/random_source.hpp"

namespace vault::generator {

using GenerateResult = std::expected<GeneratedSecret, std::string>;

// 4 to 12 decimal digits, each drawn on its own; leading zeros kept. Always rated Weak.
GenerateResult generate_pin(std::uint8_t digits, RandomSource& rng = system_random());

// 8 to 64 random bytes as lower-case hexadecimal.
GenerateResult generate_hex_secret(std::uint8_t byte_count, RandomSource& rng = system_random());

// 16 to 64 random bytes in unpadded base64url.
GenerateResult generate_base64_secret(std::uint8_t byte_count, RandomSource& rng = system_random());

}  // namespace vault::generator
