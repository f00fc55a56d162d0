#pragma once
// The vault's data key: the 32 raw bytes of the AES-256 key every stored value is encrypted
// under. It is never stored; `keld mcp` reads it from its own environment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace vault::crypto {

inline constexpr std::size_t kDataKeySize = 32;

// Holds the key bytes and wipes them when dropped. It cannot be copied by accident: a caller that
// needs its own copy (to use the key after a lock is released) asks for one with `copy()`, and
// that copy is wiped when it goes too. A moved-from key is wiped at once.
class DataKey {
 public:
  explicit DataKey(std::span<const std::uint8_t, kDataKeySize> bytes);
  DataKey(const DataKey&) = delete;
  DataKey& operator=(const DataKey&) = delete;
  DataKey(DataKey&& other) noexcept;
  DataKey& operator=(DataKey&& other) noexcept;
  ~DataKey();

  DataKey copy() const { return DataKey(bytes()); }
  std::span<const std::uint8_t, kDataKeySize> bytes() const { return bytes_; }

 private:
  friend void zeroize_data_key(DataKey& key);
  std::array<std::uint8_t, kDataKeySize> bytes_;
};

// Overwrites the key's bytes with zeros in a way the optimiser may not drop as dead stores.
void zeroize_data_key(DataKey& key);

inline constexpr const char* kDataKeyHexVariable = "KELDRIS_DATA_KEY_HEX";
inline constexpr const char* kDataKeyBase64Variable = "KELDRIS_DATA_KEY_B64";

// The key from KELDRIS_DATA_KEY_HEX, else from KELDRIS_DATA_KEY_B64. No key (nothing usable set)
// leaves the vault locked and is not an error; a malformed value is, with a text that names the
// variable and never shows any part of its value.
std::expected<std::optional<DataKey>, std::string> load_data_key_from_env();

}  // namespace vault::crypto
