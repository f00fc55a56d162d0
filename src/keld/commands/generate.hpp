#pragma once
// The pieces of keld generate: its own character sets, limits, strength score and token shape.
// The draws, the signing and the entropy estimate are the vault generator's; the command's
// limits, score and output differ from what the MCP tools promise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/generator/random_source.hpp"

namespace keld::generate {

inline constexpr std::string_view kFullCharset =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()_+-=[]{}|;:,.<>?";
inline constexpr std::string_view kAlphanumericCharset = kFullCharset.substr(0, 62);
inline constexpr std::string_view kSymbolCharset = kFullCharset.substr(62);

using vault::generator::RandomSource;

inline constexpr std::uint64_t kMinPasswordLength = 4;
// Far beyond any real use; a larger request is refused rather than attempted as an allocation.
inline constexpr std::uint64_t kMaxPasswordLength = 1'048'576;

std::string random_from_charset(std::size_t length, RandomSource& draws);
std::string random_alphanumeric(std::size_t length, RandomSource& draws);
// At least one upper-case letter, lower-case letter, digit and symbol, then shuffled.
std::string secure_password(std::size_t length, RandomSource& draws);

struct PasswordScore {
  int score = 0;             // 0 to 6
  std::string_view label;    // "Weak", "Fair", "Good", "Strong"
  std::string_view colour;   // the label's colour sequence
  double entropy_bits = 0.0;
};
PasswordScore score_password(std::string_view password);
// The verbose report, every line ended by a line feed.
std::string password_report(std::string_view password, bool alphanumeric);

using UuidBytes = std::array<std::uint8_t, 16>;
// Version 4 and the RFC 4122 variant stamped onto 16 random bytes.
UuidBytes stamp_uuid_v4(UuidBytes bytes);
// "urn" and "compact" by exact name; any other text gives the hyphenated form.
std::string format_uuid(const UuidBytes& bytes, std::string_view format);

// The --claims text as one JSON object; the error is the reader's message.
std::expected<nlohmann::json, std::string> parse_claims(std::string_view text);

// Unix seconds of now + hours; an error text when the sum leaves the supported time range.
std::expected<std::int64_t, std::string> expiry_after(std::int64_t now, std::int64_t hours);

// The HS256 compact token of `claims` (a JSON object) under `key`, with keld's own header.
std::expected<std::string, std::string> encode_hs256(const nlohmann::json& claims,
                                                     std::span<const std::uint8_t> key);

}  // namespace keld::generate
