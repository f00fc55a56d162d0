#pragma once
// HMAC (RFC 2104) over the hashes the programs need: SHA-1 for TOTP codes, SHA-2 for tokens.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace signing {

enum class HashKind { Sha1, Sha256, Sha384, Sha512 };

std::vector<std::uint8_t> hmac(HashKind hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> hmac(HashKind hash, std::string_view key, std::string_view data);

}  // namespace signing
