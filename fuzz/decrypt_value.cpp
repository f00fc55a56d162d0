// The stored-value cipher. Input: a stored value (nonce, ciphertext, tag) as found in a vault
// row. Under a fixed key the input is decrypted as it is; then the input is taken as a plaintext,
// encrypted, decrypted again (which must give it back exactly when it is UTF-8 and fail
// otherwise), and decrypted once more with one bit flipped (which must fail).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.hpp"
#include "text/utf8.hpp"
#include "vault/crypto/cipher.hpp"
#include "vault/crypto/data_key.hpp"

namespace {

const vault::crypto::DataKey& key() {
  static const vault::crypto::DataKey fixed = [] {
    std::array<std::uint8_t, vault::crypto::kDataKeySize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(0x5a ^ (i * 7));
    return vault::crypto::DataKey(bytes);
  }();
  return fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace crypto = vault::crypto;
  const std::span<const std::uint8_t> input(data, size);
  auto as_stored = crypto::decrypt_value(input, key());
  if (!as_stored && as_stored.error().empty()) fuzz::broken("a failure without a text");

  auto stored = crypto::encrypt_value(input, key());
  if (!stored) fuzz::broken("encryption failed");
  if (stored->size() != size + crypto::kNonceSize + crypto::kTagSize)
    fuzz::broken("a stored value of the wrong size");
  auto back = crypto::decrypt_value(*stored, key());
  const bool utf8 = text::is_valid_utf8(fuzz::as_text(data, size));
  if (utf8 != back.has_value()) fuzz::broken("the round trip does not follow the UTF-8 check");
  if (back && *back != fuzz::as_text(data, size)) fuzz::broken("the round trip changed the text");

  auto& tampered = *stored;
  const std::size_t bit = size * 8 + 3;  // some bit of the value, moving with the input's size
  tampered[(bit / 8) % tampered.size()] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  if (crypto::decrypt_value(tampered, key())) fuzz::broken("a tampered value decrypted");
  return 0;
}
