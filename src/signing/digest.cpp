/*
 * Hashes the bytes with OpenSSL's one-shot SHA-256, and hex_encode turns the 32-byte digest into
 * 64 lower-case hex digits.
 */
#include "signing/digest.hpp"

#include <openssl/sha.h>

#include <cstdint>

#include "text/encoding.hpp"

namespace signing {

std::string sha256_hex(std::string_view data) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return text::hex_encode(digest);
}

}  // namespace signing
