// The UUIDs of keld generate uuid: random bytes stamped as version 4, written in the standard,
// compact or URN form, lower-case.

#include "keld/commands/generate.hpp"

namespace keld::generate {

UuidBytes stamp_uuid_v4(UuidBytes bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

std::string format_uuid(const UuidBytes& bytes, std::string_view format) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool compact = format == "compact";
  std::string out = format == "urn" ? "urn:uuid:" : "";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!compact && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace keld::generate
