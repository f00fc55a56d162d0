/*
 * Tests the value cipher, where encrypt_value stores a 12-byte nonce, the ciphertext and a 16-byte
 * tag under a 32-byte DataKey, and decrypt_value reverses it. Round trips, a known answer and
 * exchanges with python3-cryptography's AESGCM, run through test_support::python_output, pin down
 * the layout and the algorithm. Tampering, a wrong key, short input and plaintext that is not
 * UTF-8 pin down each refusal and its error text. exceeds_gcm_limit is checked on both sides of
 * its boundary.
 */
#include "vault/crypto/cipher.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "text/encoding.hpp"
#include "support/python_oracle.hpp"

namespace {

using namespace vault::crypto;

// Callers must pass exactly 64 hex digits, since the span is taken as 32 bytes whatever the
// decoded size; malformed hex makes .value() throw.
DataKey key_from_hex(const std::string& hex) {
  auto bytes = text::hex_decode(hex).value();
  return DataKey(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

const std::string kKeyHex = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Splits on newlines; a final newline adds no empty entry, because std::getline stops at the end
// of input.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Stored values made by python3-cryptography's AESGCM under kKeyHex, one per plaintext.
std::vector<std::string> python_encrypt(const std::vector<std::string>& plaintexts) {
  // Each plaintext is sent as one hex line, so bytes outside UTF-8 and embedded newlines pass
  // through standard input unchanged.
  std::string input;
  for (const auto& p : plaintexts) input += text::hex_encode(bytes(p)) + "\n";
  // The script prints the nonce followed by AESGCM's output, which is ciphertext then tag, with no
  // associated data: the layout decrypt_value reads.
  const std::string script = R"(
import os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = bytes.fromhex(")" + kKeyHex + R"(")
for line in sys.stdin.read().splitlines():
    nonce = os.urandom(12)
    print((nonce + AESGCM(key).encrypt(nonce, bytes.fromhex(line), None)).hex())
)";
  auto out = lines(test_support::python_output(script, input));
  // A failing script shows up as a count mismatch; callers also assert the size before indexing
  // the lines.
  EXPECT_EQ(out.size(), plaintexts.size());
  return out;
}

TEST(Cipher, LayoutAndRoundTrip) {
  const DataKey key = key_from_hex(kKeyHex);
  const std::string texts[] = {"", "x", "sk_live_51H\xc3\xa9\xf0\x9f\x94\x91", std::string(5000, 'q')};
  for (const auto& plain : texts) {
    auto stored = encrypt_value(plain, key);
    ASSERT_TRUE(stored.has_value());
    // 28 is 12 nonce bytes plus 16 tag bytes, so the empty text stores as 28 bytes and the
    // 5000-byte one as 5028.
    EXPECT_EQ(stored->size(), plain.size() + 28);
    auto back = decrypt_value(*stored, key);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, plain);
  }
}

TEST(Cipher, EveryEncryptionHasAFreshNonce) {
  const DataKey key = key_from_hex(kKeyHex);
  auto a = encrypt_value("same text", key).value();
  auto b = encrypt_value("same text", key).value();
  // Only the first 12 bytes, the nonce, are compared; with the same key and text, an equal nonce
  // would make the whole value equal.
  EXPECT_NE(std::vector(a.begin(), a.begin() + 12), std::vector(b.begin(), b.begin() + 12));
  EXPECT_EQ(decrypt_value(a, key).value(), "same text");
  EXPECT_EQ(decrypt_value(b, key).value(), "same text");
}

// NIST GCM test case 15 (96-bit IV, no additional data) under a zero key and nonce.
TEST(Cipher, DecryptsAKnownAnswerValue) {
  const DataKey key = key_from_hex(std::string(64, '0'));
  // The value is 24 hex zeros of nonce (12 bytes), then 16 bytes of ciphertext and 16 of tag.
  const auto stored = text::hex_decode(std::string(24, '0') + "cea7403d4d606b6e074ec5d3baf39d18" +
                                       "d0d1c8a799996bf0265b98b5d48ab919")
                          .value();
  auto plain = decrypt_value(stored, key);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(*plain, std::string(16, '\0'));
}

// python3-cryptography decrypts our values, and we decrypt the values it makes.
TEST(Cipher, CrossChecksWithPythonCryptographyBothWays) {
  const DataKey key = key_from_hex(kKeyHex);
  const std::string plains[] = {"", "a", "DATABASE_URL=postgres://u:p@h/db", "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x94\x91",
                                std::string(1000, 'z') + "end"};
  std::string ours;
  // Our values go one hex line each; the script splits on white space and takes the first 12 bytes
  // of each as the nonce.
  for (const auto& p : plains) ours += text::hex_encode(encrypt_value(p, key).value()) + "\n";
  const std::string decrypt_script = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = bytes.fromhex(")" + kKeyHex + R"(")
for line in sys.stdin.read().split():
    blob = bytes.fromhex(line)
    print(AESGCM(key).decrypt(blob[:12], blob[12:], None).hex())
)";
  auto theirs_plain = lines(test_support::python_output(decrypt_script, ours));
  ASSERT_EQ(theirs_plain.size(), std::size(plains));
  for (std::size_t i = 0; i < theirs_plain.size(); ++i) {
    EXPECT_EQ(text::hex_decode(theirs_plain[i]).value(), bytes(plains[i])) << i;
  }

  auto theirs_stored = python_encrypt({std::begin(plains), std::end(plains)});
  ASSERT_EQ(theirs_stored.size(), std::size(plains));
  for (std::size_t i = 0; i < theirs_stored.size(); ++i) {
    auto plain = decrypt_value(text::hex_decode(theirs_stored[i]).value(), key);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(*plain, plains[i]);
  }
}

TEST(Cipher, EveryFlippedBitIsRefused) {
  const DataKey key = key_from_hex(kKeyHex);
  const auto stored = encrypt_value("token-1234", key).value();
  // "token-1234" has 10 bytes and stores as 38, so 304 bits are flipped one at a time across
  // nonce, ciphertext and tag, and each must fail with the single kCipherFailure text.
  for (std::size_t bit = 0; bit < stored.size() * 8; ++bit) {
    auto tampered = stored;
    // bit / 8 picks the byte and bit % 8 the bit within it; bit 13, for example, flips 0x20 in
    // byte 1.
    tampered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto result = decrypt_value(tampered, key);
    ASSERT_FALSE(result.has_value()) << "bit " << bit;
    EXPECT_EQ(result.error(), kCipherFailure) << "bit " << bit;
  }
}

TEST(Cipher, WrongKeyIsRefused) {
  const auto stored = encrypt_value("value", key_from_hex(kKeyHex)).value();
  // This key differs from the encrypting one only in its last hex digit.
  auto result = decrypt_value(stored, key_from_hex(std::string(63, '0') + "1"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kCipherFailure);
}

TEST(Cipher, ShortValues) {
  const DataKey key = key_from_hex(kKeyHex);
  // Lengths 0 to 11 cannot hold a nonce and get "Invalid data length". Lengths 12 to 27 hold a
  // nonce but no full tag and get kCipherFailure, the same text as a forged value.
  for (std::size_t n = 0; n <= 27; ++n) {
    const std::vector<std::uint8_t> value(n, 0x41);
    auto result = decrypt_value(value, key);
    ASSERT_FALSE(result.has_value()) << n;
    EXPECT_EQ(result.error(), n < 12 ? std::string("Invalid data length") : std::string(kCipherFailure)) << n;
  }
}

// Authentic values whose plaintext is not UTF-8, made by the independent implementation.
TEST(Cipher, PlaintextThatIsNotUtf8) {
  const DataKey key = key_from_hex(kKeyHex);
  // Each plaintext is paired with the error decrypt_value must give once the tag checks out;
  // "ab\xff" fails at index 2, after its two valid bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"abc\xc3", "incomplete utf-8 byte sequence from index 3"},
      {"\xe2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"A\xe2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 1"},
  };
  std::vector<std::string> plaintexts;
  for (const auto& c : cases) plaintexts.push_back(c.first);
  // These values come from python_encrypt and so are authentic; the only check left to fail is the
  // UTF-8 one.
  auto stored = python_encrypt(plaintexts);
  ASSERT_EQ(stored.size(), std::size(cases));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    auto result = decrypt_value(text::hex_decode(stored[i]).value(), key);
    ASSERT_FALSE(result.has_value()) << cases[i].first;
    EXPECT_EQ(result.error(), cases[i].second);
  }
}

TEST(Cipher, GcmLimitBoundary) {
  // 2^36 is 68719476736, so the limit is 68719476704 bytes; one byte more must exceed it.
  const std::uint64_t limit = (std::uint64_t{1} << 36) - 32;
  EXPECT_FALSE(exceeds_gcm_limit(0));
  EXPECT_FALSE(exceeds_gcm_limit(limit));
  EXPECT_TRUE(exceeds_gcm_limit(limit + 1));
  EXPECT_TRUE(exceeds_gcm_limit(std::uint64_t{1} << 36));
}

}  // namespace
