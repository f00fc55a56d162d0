/*
 * Seals and opens stored values with AES-256-GCM through OpenSSL's EVP interface. Encryption
 * writes a fresh nonce at the head of one output buffer, then the ciphertext, then the tag.
 * Decryption splits a stored value into the same three parts. Both build their context with
 * new_gcm_context and feed data through run_update in pieces. Every failure gets the single cipher
 * failure text, except a failed random draw and a value shorter than its nonce.
 */
#include "vault/crypto/cipher.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "platform/os_error.hpp"
#include "platform/random.hpp"
#include "text/utf8_error.hpp"

namespace vault::crypto {
namespace {

// Frees the context when its owning pointer is dropped, so every early return releases it.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// EVP takes lengths as int; larger inputs go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

std::string cipher_failure() { return std::string(kCipherFailure); }

CipherCtx new_gcm_context(const DataKey& key, std::span<const std::uint8_t> nonce, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  // The cipher is chosen first with no key, so that the nonce length can be set to 12 bytes before
  // the key and nonce are loaded. `encrypt` picks the direction.
  const int ok = EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) == 1 &&
                 EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
                 EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce.data(), encrypt) == 1;
  if (!ok) return nullptr;
  return ctx;
}

bool run_update(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  for (std::size_t done = 0; done < size;) {
    // With pieces of 2^30 bytes, a 3 GiB input takes three updates, each within int's range.
    const std::size_t piece = std::min(kChunk, size - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + done, &written, in + done, static_cast<int>(piece)) != 1) return false;
    if (static_cast<std::size_t>(written) != piece) return false;  // GCM is a stream mode
    done += piece;
  }
  return true;
}

}  // namespace

bool exceeds_gcm_limit(std::uint64_t size) { return size > kMaxPlaintextSize; }

EncryptResult encrypt_value(std::span<const std::uint8_t> plaintext, const DataKey& key) {
  if (exceeds_gcm_limit(plaintext.size())) return std::unexpected(cipher_failure());
  // For 5 plaintext bytes the buffer is 12 + 5 + 16 = 33 bytes, and the nonce is drawn straight
  // into its first 12.
  std::vector<std::uint8_t> out(kNonceSize + plaintext.size() + kTagSize);
  const std::span<std::uint8_t> nonce(out.data(), kNonceSize);
  // No value is ever made without a fresh nonce.
  if (auto err = platform::random_bytes(nonce)) return std::unexpected("Error: " + platform::os_error_text(err));
  CipherCtx ctx = new_gcm_context(key, nonce, true);
  int tail = 0;
  // GCM's final step writes no bytes here, so the tag is then read into the 16 bytes right after
  // the ciphertext.
  if (!ctx || !run_update(ctx.get(), plaintext.data(), plaintext.size(), out.data() + kNonceSize) ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + kNonceSize + plaintext.size(), &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + plaintext.size()) != 1) {
    return std::unexpected(cipher_failure());
  }
  return out;
}

EncryptResult encrypt_value(std::string_view plaintext, const DataKey& key) {
  return encrypt_value(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                                     plaintext.size()),
                       key);
}

std::expected<std::string, std::string> decrypt_value(std::span<const std::uint8_t> stored,
                                                      const DataKey& key) {
  // This is the only decryption failure with its own text. A value with a nonce but less than a
  // full tag gets the cipher failure text instead.
  if (stored.size() < kNonceSize) return std::unexpected("Invalid data length");
  const auto nonce = stored.first(kNonceSize);
  const auto rest = stored.subspan(kNonceSize);
  if (rest.size() < kTagSize) return std::unexpected(cipher_failure());
  const auto ciphertext = rest.first(rest.size() - kTagSize);
  const auto tag = rest.last(kTagSize);
  if (exceeds_gcm_limit(ciphertext.size())) return std::unexpected(cipher_failure());

  CipherCtx ctx = new_gcm_context(key, nonce, false);
  if (!ctx) return std::unexpected(cipher_failure());
  // Decrypted straight into the result, so no copy of the plaintext is left behind; OpenSSL
  // compares the tag in constant time in the final step, and until it has passed (and the text
  // proved UTF-8) the bytes are wiped on every way out.
  std::expected<std::string, std::string> result(std::in_place, ciphertext.size(), '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(result->data());
  auto refuse = [&](std::string text) -> std::expected<std::string, std::string> {
    OPENSSL_cleanse(result->data(), result->size());
    return std::unexpected(std::move(text));
  };
  int tail = 0;
  // The expected tag is set before the final step, which checks it; a mismatch makes the final
  // step fail.
  if (!run_update(ctx.get(), ciphertext.data(), ciphertext.size(), out) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<std::uint8_t*>(tag.data())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + ciphertext.size(), &tail) != 1) {
    return refuse(cipher_failure());
  }
  // UTF-8 is checked only once the tag has passed, so only authenticated bytes are ever examined.
  if (auto bad = text::find_utf8_error(*result)) return refuse(bad->message());
  return result;
}

}  // namespace vault::crypto
