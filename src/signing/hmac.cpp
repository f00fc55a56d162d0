/*
 * Computes an HMAC with OpenSSL's one-shot HMAC call. md_of maps HashKind to an OpenSSL digest,
 * and the string overload views its text as bytes before calling the span overload.
 */
#include "signing/hmac.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace signing {
namespace {

const EVP_MD* md_of(HashKind hash) {
  switch (hash) {
    case HashKind::Sha1: return EVP_sha1();
    case HashKind::Sha256: return EVP_sha256();
    case HashKind::Sha384: return EVP_sha384();
    case HashKind::Sha512: return EVP_sha512();
  }
  // Reached only for a value outside the four enumerators, which then falls back to SHA-256.
  return EVP_sha256();
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::vector<std::uint8_t> hmac(HashKind hash, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data) {
  // OpenSSL reads an empty key through its pointer too, so it must point somewhere.
  static const std::uint8_t kNoKey = 0;
  // Sized for OpenSSL's largest digest, then cut to the length HMAC reports: 20 bytes for SHA-1,
  // 32 for SHA-256.
  std::vector<std::uint8_t> mac(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  HMAC(md_of(hash), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), data.data(),
       data.size(), mac.data(), &size);
  mac.resize(size);
  return mac;
}

std::vector<std::uint8_t> hmac(HashKind hash, std::string_view key, std::string_view data) {
  return hmac(hash, bytes_of(key), bytes_of(data));
}

}  // namespace signing
