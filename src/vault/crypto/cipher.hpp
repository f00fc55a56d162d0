#pragma once
// The stored-value cipher shared with the desktop application: AES-256-GCM under the data key,
// a fresh 96-bit nonce per value, a 128-bit tag, no additional data. A stored value is
// nonce (12 bytes) || ciphertext (as long as the plaintext) || tag (16 bytes).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/crypto/data_key.hpp"

namespace vault::crypto {

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
// GCM's limit for one message: 2^39 - 256 bits.
inline constexpr std::uint64_t kMaxPlaintextSize = (std::uint64_t{1} << 36) - 32;

// The one text for every failure of the authenticated cipher; it says nothing about the cause.
inline constexpr std::string_view kCipherFailure = "authenticated cipher failure";

using EncryptResult = std::expected<std::vector<std::uint8_t>, std::string>;

// A new stored value for `plaintext`. Fails with the cipher failure text for a plaintext beyond
// GCM's limit, and with "Error: <the system's description>" when the operating system gives no
// random nonce.
EncryptResult encrypt_value(std::span<const std::uint8_t> plaintext, const DataKey& key);
EncryptResult encrypt_value(std::string_view plaintext, const DataKey& key);

// The plaintext of a stored value, as text. No decrypted byte leaves before the tag verified;
// a plaintext that is not UTF-8 fails with the description of its first fault.
std::expected<std::string, std::string> decrypt_value(std::span<const std::uint8_t> stored,
                                                      const DataKey& key);

// True when a plaintext (or a ciphertext) of `size` bytes is beyond what GCM may encrypt.
bool exceeds_gcm_limit(std::uint64_t size);

}  // namespace vault::crypto
