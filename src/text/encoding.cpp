/*
 * Converts bytes to and from hexadecimal, base64, base64url and unpadded base32 text. Both base64
 * encoders go through base64_with, which differs only in alphabet and padding. Decoders return no
 * partial output: they return nothing, or for base32 the index of the first bad symbol.
 */
#include "text/encoding.hpp"

#include <array>

namespace text {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kBase64Standard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Accepts either case, so hex_decode reads upper-case digits as well as hex_encode's lower case;
// -1 marks any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Standard alphabet only: '-' and '_' give -1, so base64_decode does not read base64url text.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string base64_with(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Four characters per started group of three bytes, the padded length, so 5 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // A one- or two-byte tail is zero-filled to 24 bits and yields two or three characters. The byte
  // 0x4D gives 'T' (19) and 'Q' (16), then '==' when padded.
  std::uint32_t v = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
  out += alphabet[(v >> 18) & 63];
  out += alphabet[(v >> 12) & 63];
  if (rest == 2) out += alphabet[(v >> 6) & 63];
  if (pad) out.append(rest == 1 ? 2 : 1, '=');
  return out;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_value(digits[i]);
    const int lo = hex_value(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return base64_with(bytes, kBase64Standard, true);
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return base64_with(bytes, kBase64Url, false);
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view encoded) {
  // Unpadded text whose length is not a multiple of four fails here, so 'TQ' without '==' is
  // refused.
  if (encoded.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(encoded.size() / 4 * 3);
  for (std::size_t g = 0; g < encoded.size(); g += 4) {
    const bool last = g + 4 == encoded.size();
    std::size_t data_chars = 4;
    // Padding is looked for only in the last group: '=' fourth means three data characters, '='
    // third and fourth means two. Any other '=' reaches base64_value and fails.
    if (last && encoded[g + 3] == '=') data_chars = encoded[g + 2] == '=' ? 2 : 3;
    std::array<int, 4> v{0, 0, 0, 0};
    for (std::size_t k = 0; k < data_chars; ++k) {
      v[k] = base64_value(encoded[g + k]);
      if (v[k] < 0) return std::nullopt;  // also "=" anywhere but the closing pad
    }
    const std::uint32_t bits = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                               (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
    // A padded group whose unused bits are set is a second spelling of the same bytes.
    if (data_chars == 2 && (v[1] & 0x0F) != 0) return std::nullopt;
    // Three characters carry 18 bits for two bytes, so the low 2 bits of the third must be zero.
    if (data_chars == 3 && (v[2] & 0x03) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (data_chars >= 3) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (data_chars == 4) out.push_back(static_cast<std::uint8_t>(bits));
  }
  return out;
}

// On failure, returns the index of the first character outside A-Z and 2-7, so lower case and '='
// padding are both refused.
std::expected<std::vector<std::uint8_t>, std::size_t> base32_decode_unpadded(std::string_view symbols) {
  std::vector<std::uint8_t> out;
  out.reserve(symbols.size() * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const char c = symbols[i];
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= '2' && c <= '7') {
      v = c - '2' + 26;
    } else {
      return std::unexpected(i);
    }
    // Each symbol adds 5 bits. Once 8 or more are held, the top 8 become a byte and only the
    // leftover bits stay, so acc stays below 2^12.
    acc = (acc << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Leftover bits, fewer than 8, are dropped: four symbols make 20 bits, which gives two bytes and
  // discards 4 bits.
  return out;
}

}  // namespace text
