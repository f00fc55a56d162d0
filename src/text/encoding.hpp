#pragma once
// Hexadecimal, base64 (RFC 4648 sections 4 and 5) and base32 (section 6), strict where the data
// is a key: a decoder refuses anything that is not the one canonical spelling of its bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Lower-case hexadecimal, high nibble first.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Hexadecimal digits (either case) in pairs; nothing when the length is odd or any character
// is not a digit.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view digits);

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// URL- and file-name-safe alphabet ("-" and "_"), without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Standard alphabet, canonical only: whole groups of four, padding only to close the last group,
// the unused low bits of a padded group zero. Nothing on any violation.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view encoded);

// Base32 symbols "A"-"Z" and "2"-"7" with no padding, any length: each symbol appends five bits
// and every full byte is emitted; leftover bits at the end are dropped whatever their value. The
// error is the offset of the first byte that is not a symbol.
std::expected<std::vector<std::uint8_t>, std::size_t> base32_decode_unpadded(std::string_view symbols);

}  // namespace text
