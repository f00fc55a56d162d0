#include "vault/crypto/data_key.hpp"

#include <openssl/crypto.h>

#include <vector>

#include "platform/environment.hpp"
#include "text/encoding.hpp"
#include "text/utf8.hpp"
#include "text/unicode_properties.hpp"

namespace vault::crypto {
namespace {

// Decoded key material does not outlive the key it was copied into.
struct WipedBuffer {
  std::vector<std::uint8_t> bytes;
  ~WipedBuffer() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// The trimmed value of `name`, or nothing when it is unset, not UTF-8 or blank.
std::optional<std::string> read_trimmed(const char* name) {
  auto value = platform::get_env(name);
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  std::string trimmed(text::trim_white_space(*value));
  OPENSSL_cleanse(value->data(), value->size());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

DataKey key_from(const std::vector<std::uint8_t>& bytes) {
  return DataKey(std::span<const std::uint8_t, kDataKeySize>(bytes.data(), kDataKeySize));
}

}  // namespace

DataKey::DataKey(std::span<const std::uint8_t, kDataKeySize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

DataKey::DataKey(DataKey&& other) noexcept : bytes_(other.bytes_) { zeroize_data_key(other); }

DataKey& DataKey::operator=(DataKey&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    zeroize_data_key(other);
  }
  return *this;
}

DataKey::~DataKey() { zeroize_data_key(*this); }

void zeroize_data_key(DataKey& key) { OPENSSL_cleanse(key.bytes_.data(), key.bytes_.size()); }

std::expected<std::optional<DataKey>, std::string> load_data_key_from_env() {
  // Once the hex variable holds non-blank text its outcome is final, good or bad: falling back
  // would silently run the vault under a different key than the one the user meant to give.
  if (auto hex = read_trimmed(kDataKeyHexVariable)) {
    if (hex->size() != kDataKeySize * 2) {
      return std::unexpected("KELDRIS_DATA_KEY_HEX must be exactly 64 hex characters");
    }
    WipedBuffer decoded;
    auto bytes = text::hex_decode(*hex);
    OPENSSL_cleanse(hex->data(), hex->size());
    if (!bytes) return std::unexpected("KELDRIS_DATA_KEY_HEX contains non-hex characters");
    decoded.bytes = std::move(*bytes);
    return key_from(decoded.bytes);
  }
  auto b64 = read_trimmed(kDataKeyBase64Variable);
  if (!b64) return std::optional<DataKey>();
  WipedBuffer decoded;
  auto bytes = text::base64_decode(*b64);
  OPENSSL_cleanse(b64->data(), b64->size());
  if (!bytes) return std::unexpected("KELDRIS_DATA_KEY_B64 is not valid base64");
  decoded.bytes = std::move(*bytes);
  if (decoded.bytes.size() != kDataKeySize) {
    return std::unexpected("KELDRIS_DATA_KEY_B64 must decode to exactly 32 bytes");
  }
  return key_from(decoded.bytes);
}

}  // namespace vault::crypto
