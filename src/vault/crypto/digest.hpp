#pragma once
// Hashes and HMACs (OpenSSL) the vault needs: HMAC-SHA1 for TOTP, HMAC-SHA2 for tokens,
// SHA-256 for token hashes and schema content hashes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vault::crypto {

enum class HashKind { Sha1, Sha256, Sha384, Sha512 };

std::vector<std::uint8_t> hmac(HashKind hash, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data);
std::vector<std::uint8_t> hmac(HashKind hash, std::string_view key, std::string_view data);

// SHA-256 of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace vault::crypto
