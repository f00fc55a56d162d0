#include "text/encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// RFC 4648 section 10.
TEST(Base64, RfcVectorsEncodeAndDecode) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(text::base64_encode(bytes(plain)), encoded);
    EXPECT_EQ(text::base64_decode(encoded), bytes(plain)) << encoded;
  }
}

TEST(Base64, UrlAlphabetWithoutPadding) {
  const std::vector<std::uint8_t> data{0xfb, 0xff, 0xbf};
  EXPECT_EQ(text::base64_encode(data), "+/+/");
  EXPECT_EQ(text::base64url_encode(data), "-_-_");
  EXPECT_EQ(text::base64url_encode(bytes("f")), "Zg");
  EXPECT_EQ(text::base64url_encode(bytes("fo")), "Zm8");
}

TEST(Base64, DecoderRefusesEveryNonCanonicalSpelling) {
  const char* bad[] = {
      "Zg",        // missing padding
      "Zg=",       // short padding
      "Zg===",     // not whole groups
      "Zm9v====",  // a group of padding only
      "Z===",      // one data character
      "Zm=v",      // "=" inside a group
      "Zg==Zm9v",  // padding before the end
      "Zh==",      // unused bits set after two characters
      "Zm9=",      // unused bits set after three characters
      "Zm9v\n",    // white space
      "Zm 9",      // white space inside
      "-_-_",      // URL-safe alphabet
      "Zm9\xc3\xa9",
  };
  for (const char* text : bad) EXPECT_FALSE(text::base64_decode(text).has_value()) << text;
}

TEST(Hex, EncodesLowerAndDecodesEitherCase) {
  const std::vector<std::uint8_t> data{0x00, 0xab, 0xCD, 0xff};
  EXPECT_EQ(text::hex_encode(data), "00abcdff");
  EXPECT_EQ(text::hex_decode("00ABcdFF"), data);
  EXPECT_FALSE(text::hex_decode("abc").has_value());
  EXPECT_FALSE(text::hex_decode("+f").has_value());
  EXPECT_FALSE(text::hex_decode(" f").has_value());
  EXPECT_FALSE(text::hex_decode("0g").has_value());
  EXPECT_FALSE(text::hex_decode("\xc3\xa9").has_value());
}

TEST(Base32, DecodesRfcVectorsWithoutPadding) {
  // RFC 4648 section 10, padding removed.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},          {"MY", "f"},           {"MZXQ", "fo"},          {"MZXW6", "foo"},
      {"MZXW6YQ", "foob"}, {"MZXW6YTB", "fooba"}, {"MZXW6YTBOI", "foobar"},
  };
  for (auto [encoded, plain] : cases) {
    auto decoded = text::base32_decode_unpadded(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, bytes(plain)) << encoded;
  }
}

TEST(Base32, LeftoverBitsAreDroppedWhateverTheirValue) {
  // "MZ" carries 10 bits: the byte 'f' and two leftover bits that differ from "MY".
  EXPECT_EQ(text::base32_decode_unpadded("MZ"), text::base32_decode_unpadded("MY"));
  EXPECT_EQ(text::base32_decode_unpadded("M")->size(), 0u);
}

TEST(Base32, ReportsTheOffsetOfTheFirstBadByte) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"MZ1", 2}, {"8", 0}, {"ABC0", 3}, {"AB.C", 2}, {"mz", 0}, {"MZ=", 2},
  };
  for (auto [encoded, offset] : cases) {
    auto decoded = text::base32_decode_unpadded(encoded);
    ASSERT_FALSE(decoded.has_value()) << encoded;
    EXPECT_EQ(decoded.error(), offset) << encoded;
  }
}

}  // namespace
