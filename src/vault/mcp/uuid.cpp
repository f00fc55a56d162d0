/*
 * Draws 16 random bytes and formats them as a version 4 UUID.
 */
#include "vault/mcp/uuid.hpp"

#include <array>
#include <cstdint>

#include "text/encoding.hpp"
#include "vault/generator/random_source.hpp"

namespace vault::mcp {

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  vault::generator::system_random().fill_random_bytes(bytes);
  // For example, bytes of 0xFF become 0x4F here and 0xBF on the next line: version 4, variant bits
  // 10.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = text::hex_encode(bytes);
  // The 32 hex characters cut 8, 4, 4, 4 and 12, with four dashes, giving 36.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace vault::mcp
