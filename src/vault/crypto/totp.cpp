#include "vault/crypto/totp.hpp"

#include <openssl/crypto.h>

#include <array>
#include <cstdio>
#include <vector>

#include "signing/hmac.hpp"
#include "text/encoding.hpp"
#include "text/utf8.hpp"
#include "text/unicode_properties.hpp"

namespace vault::crypto {
namespace {

// What the clean-up of a seed removes: white space, hyphens and padding.
bool is_seed_filler(char32_t c) { return c == U'-' || c == U'=' || text::is_white_space(c); }

// Blanks, hyphens and padding removed, the rest upper-cased. A byte that is no part of valid
// UTF-8 is kept as it is, so that decoding refuses it.
std::string normalise_seed(std::string_view seed) {
  std::string out;
  std::string run;  // valid characters awaiting upper-casing
  auto flush = [&] {
    out += text::to_upper_full(run);
    run.clear();
  };
  for (std::size_t pos = 0; pos < seed.size();) {
    auto len = text::code_point_length(seed, pos);
    if (!len) {
      flush();
      out += seed[pos++];
      continue;
    }
    std::size_t next = pos;
    const char32_t c = text::next_code_point(seed, next);
    if (!is_seed_filler(c)) run.append(seed.substr(pos, *len));
    pos = next;
  }
  flush();
  return out;
}

// The byte shown as the character with its value as code point (Latin-1), in UTF-8.
std::string byte_as_character(unsigned char b) {
  if (b < 0x80) return std::string(1, static_cast<char>(b));
  return {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
}

}  // namespace

bool totp_seed_is_blank(std::string_view seed) {
  for (std::size_t pos = 0; pos < seed.size();) {
    if (!text::code_point_length(seed, pos)) return false;
    if (!is_seed_filler(text::next_code_point(seed, pos))) return false;
  }
  return true;
}

TotpResult generate_totp_code(std::string_view seed, std::uint64_t counter) {
  const std::string normalised = normalise_seed(seed);
  auto key = text::base32_decode_unpadded(normalised);
  if (!key) {
    return std::unexpected("Invalid TOTP secret: Invalid base32 character: " +
                           byte_as_character(static_cast<unsigned char>(normalised[key.error()])));
  }
  std::array<std::uint8_t, 8> message{};
  for (int i = 7; i >= 0; --i) {
    message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter);
    counter >>= 8;
  }
  const auto mac = signing::hmac(signing::HashKind::Sha1, *key, message);
  OPENSSL_cleanse(key->data(), key->size());
  const std::size_t offset = mac[19] & 0x0F;
  const std::uint32_t number = (std::uint32_t(mac[offset] & 0x7F) << 24) | (std::uint32_t(mac[offset + 1]) << 16) |
                               (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
  char code[8];
  std::snprintf(code, sizeof code, "%06u", number % 1000000u);
  return std::string(code);
}

}  // namespace vault::crypto
