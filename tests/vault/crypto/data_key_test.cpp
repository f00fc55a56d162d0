/*
 * Tests loading the 32-byte data key from the environment and the way a DataKey treats its bytes.
 * load_data_key_from_env prefers KELDRIS_DATA_KEY_HEX when it holds anything besides white space,
 * and otherwise reads KELDRIS_DATA_KEY_B64. It returns an error, an empty optional when no key is
 * set, or the key. The table sets both variables through apply() before each call. Further tests
 * check that destroying, moving and zeroizing a key overwrite its bytes, and that copy() is the
 * only way to duplicate one.
 */
#include "vault/crypto/data_key.hpp"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "text/encoding.hpp"

namespace {

using vault::crypto::DataKey;
using vault::crypto::load_data_key_from_env;

const std::string kHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kHexUpper = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
// Another key, in base64: the bytes 0x20..0x3f.
const std::string kB64 = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=";

// Hex of the key's bytes in lower case, so a wiped key reads as 64 zeros and an upper-case input
// compares equal to kHex.
std::string hex_of(const DataKey& key) { return text::hex_encode(key.bytes()); }

// nullopt means the variable is unset, not set to an empty string; the "nothing set" and "hex
// empty" cases differ in exactly that.
struct Env {
  std::optional<std::string> hex;
  std::optional<std::string> b64;
};

// Sets or unsets both variables on every call, so nothing from an earlier case leaks into the
// next.
void apply(const Env& env) {
  if (env.hex) platform::set_env("KELDRIS_DATA_KEY_HEX", *env.hex); else platform::unset_env("KELDRIS_DATA_KEY_HEX");
  if (env.b64) platform::set_env("KELDRIS_DATA_KEY_B64", *env.b64); else platform::unset_env("KELDRIS_DATA_KEY_B64");
}

struct Case {
  const char* name;
  Env env;
  // Exactly one of these holds: the key in hex, the error text, or neither (no key).
  std::optional<std::string> key_hex;
  std::optional<std::string> error;
};

TEST(LoadDataKey, Outcomes) {
  // kB64 has 44 characters ending in one '='; its first 43 are the same data without padding.
  const std::string b64_data_only = kB64.substr(0, 43);
  const std::string b64_hex = "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f";
  const std::string len_err = "KELDRIS_DATA_KEY_HEX must be exactly 64 hex characters";
  const std::string hex_err = "KELDRIS_DATA_KEY_HEX contains non-hex characters";
  const std::string b64_err = "KELDRIS_DATA_KEY_B64 is not valid base64";
  const std::string b64_len_err = "KELDRIS_DATA_KEY_B64 must decode to exactly 32 bytes";
  // Both variants keep 64 characters but put '+' or a blank at offset 10, so only the character
  // check can refuse them, not the length check.
  std::string with_sign = kHex;
  with_sign.replace(10, 2, "+f");
  std::string with_blank = kHex;
  with_blank.replace(10, 2, " f");
  // The length is counted in bytes and checked before the characters: 62 digits plus a two-byte é
  // make 64 bytes and reach the hex-character error, while 63 digits plus é make 65 and get the
  // length error.
  std::string with_e_acute_64_bytes = kHex.substr(0, 62) + "\xc3\xa9";  // 63 characters, 64 bytes
  std::string with_e_acute_64_chars = kHex.substr(0, 63) + "\xc3\xa9";  // 64 characters, 65 bytes
  // A hex value that is blank, empty or not UTF-8 counts as unset, so B64 is read. A blank or
  // non-UTF-8 B64 likewise gives no key and no error.
  const Case cases[] = {
      {"nothing set", {}, std::nullopt, std::nullopt},
      {"hex", {kHex, {}}, kHex, std::nullopt},
      {"hex, trailing newline", {kHex + "\n", {}}, kHex, std::nullopt},
      {"hex, Unicode blanks around", {"\xe2\x80\x83\t" + kHex + "\xc2\xa0\r\n", {}}, kHex, std::nullopt},
      {"hex, upper case", {kHexUpper, {}}, kHex, std::nullopt},
      {"hex 62 digits, valid b64 beside", {kHex.substr(0, 62), kB64}, std::nullopt, len_err},
      {"hex 66 digits", {kHex + "00", {}}, std::nullopt, len_err},
      {"hex with sign", {with_sign, {}}, std::nullopt, hex_err},
      {"hex with inner blank", {with_blank, {}}, std::nullopt, hex_err},
      {"hex letter beyond f", {kHex.substr(0, 63) + "g", kB64}, std::nullopt, hex_err},
      {"hex non-ASCII, 64 bytes", {with_e_acute_64_bytes, {}}, std::nullopt, hex_err},
      {"hex non-ASCII, 65 bytes", {with_e_acute_64_chars, {}}, std::nullopt, len_err},
      {"hex blank, b64 valid", {" \n\t", kB64}, b64_hex, std::nullopt},
      {"hex empty, b64 valid", {"", kB64}, b64_hex, std::nullopt},
      {"hex not UTF-8, b64 valid", {std::string(64, 'a').replace(0, 1, "\xff"), kB64}, b64_hex, std::nullopt},
      {"both valid: hex wins", {kHex, kB64}, kHex, std::nullopt},
      {"b64 with blanks around", {{}, "  " + kB64 + "\n"}, b64_hex, std::nullopt},
      {"b64 blank", {{}, " \t "}, std::nullopt, std::nullopt},
      {"b64 not UTF-8", {{}, "\xff\xfe"}, std::nullopt, std::nullopt},
      {"b64 without padding", {{}, b64_data_only}, std::nullopt, b64_err},
      {"b64 with double padding", {{}, b64_data_only + "=="}, std::nullopt, b64_err},
      {"b64 url-safe alphabet", {{}, "-_" + kB64.substr(2)}, std::nullopt, b64_err},
      {"b64 inner blank", {{}, kB64.substr(0, 20) + " " + kB64.substr(21)}, std::nullopt, b64_err},
      {"b64 of 16 bytes", {{}, "AAECAwQFBgcICQoLDA0ODw=="}, std::nullopt, b64_len_err},
      {"b64 of 48 bytes", {{}, std::string(64, 'A')}, std::nullopt, b64_len_err},
  };
  for (const auto& c : cases) {
    apply(c.env);
    auto result = load_data_key_from_env();
    // An expected error ends the case. Otherwise the result must hold an optional, empty exactly
    // when no key is expected.
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    ASSERT_EQ(result->has_value(), c.key_hex.has_value()) << c.name;
    if (c.key_hex) {
      EXPECT_EQ(hex_of(**result), *c.key_hex) << c.name;
    }
  }
}

TEST(DataKey, ErrorsNeverShowTheValue) {
  // "zz" followed by kHex from its third digit keeps "0102" in the value; the error must not echo
  // it.
  apply({"zz" + kHex.substr(2), {}});
  auto result = load_data_key_from_env();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().find("0102"), std::string::npos);
}

// Bytes 0xA0 to 0xBF, all non-zero, so any byte left unwiped shows up.
std::array<std::uint8_t, 32> pattern() {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  return bytes;
}

TEST(DataKey, DroppingWipesTheBytesBeforeTheMemoryIsReleased) {
  // The key is built in storage the test owns, so its bytes can still be read after the destructor
  // without touching released memory.
  alignas(DataKey) unsigned char storage[sizeof(DataKey)];
  auto* key = new (storage) DataKey(pattern());
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(key->bytes().data());
  ASSERT_EQ(raw[0], 0xA0);
  key->~DataKey();
  // Every one of the kDataKeySize bytes must be zero once the destructor has run.
  for (std::size_t i = 0; i < vault::crypto::kDataKeySize; ++i) EXPECT_EQ(raw[i], 0) << i;
}

TEST(DataKey, MovingWipesTheSourceAndCopyingIsExplicit) {
  DataKey original(pattern());
  DataKey copy = original.copy();
  EXPECT_EQ(hex_of(copy), hex_of(original));
  // The copy taken earlier proves the moved-to key holds the original bytes; the source must then
  // read as all zeros.
  DataKey moved(std::move(original));
  EXPECT_EQ(hex_of(moved), hex_of(copy));
  EXPECT_EQ(hex_of(original), std::string(64, '0'));  // NOLINT: inspecting the moved-from key
  static_assert(!std::is_copy_constructible_v<DataKey>);
  static_assert(!std::is_copy_assignable_v<DataKey>);
}

TEST(DataKey, ZeroizeOverwritesInPlace) {
  DataKey key(pattern());
  // Overwrites the bytes of a key that stays alive, without destroying it.
  vault::crypto::zeroize_data_key(key);
  EXPECT_EQ(hex_of(key), std::string(64, '0'));
}

}  // namespace
