// entropy_score and mask_secret.

#include <gtest/gtest.h>

#include <string>

#include "keld/scanner/entropy.hpp"
#include "keld/scanner/mask.hpp"
#include "text/utf8.hpp"

namespace keld::scanner {
namespace {

TEST(EntropyScore, KnownValues) {
  struct Case {
    std::string text;
    double score;
  };
  const Case cases[] = {
      {"", 0.0},
      {"abc", 0.2642},
      {"aabb", 0.1667},
      {std::string(32, 'a'), 0.0},
      {"abcdefghijklmnopqrstuvwxyz", 0.7834},
      {"abcdefghijklmnopqrstuvwxyz012345", 0.8333},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", 1.0},
      // Probabilities are counts over bytes: one two-byte character scores above zero.
      {"\xC3\xA9", 0.0833},
      {"SECRET=abcdefghijklmnopqrstuvwxyz012345", 0.8724},
      {R"("type": "service_account")", 0.6439},
  };
  for (const auto& c : cases) EXPECT_NEAR(entropy_score(c.text), c.score, 5e-5) << c.text;
}

TEST(EntropyScore, IsCappedAtOne) {
  std::string all;
  for (int c = 33; c < 127; ++c) all += static_cast<char>(c);
  EXPECT_EQ(entropy_score(all), 1.0);
}

TEST(EntropyScore, ExactValueOfTheServiceAccountExample) {
  EXPECT_EQ(entropy_score(R"("type": "service_account")"), 0.6439108649336076);
}

TEST(MaskSecret, Table) {
  struct Case {
    std::string text;
    std::string masked;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "***"},
      {"abcdefghijkl", "************"},
      {"abcdefghijklm", "abcd***jklm"},
      {"-----BEGIN RSA PRIVATE KEY-----", "----***----"},
      // A cut that would split a character moves inwards: less is shown, never a broken byte.
      {"abc\xC3\xA9" "defghijklmnop", "abc***mnop"},
      {"password=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "pass***\xE8\xAA\x9E"},
      {"\xF0\x9F\x94\x91secretvalue!\xF0\x9F\x94\x91", "\xF0\x9F\x94\x91***\xF0\x9F\x94\x91"},
      {"ab\xF0\x9F\x94\x91secretvalue!x\xF0\x9F\x94\x91", "ab***\xF0\x9F\x94\x91"},
  };
  for (const auto& c : cases) {
    const std::string masked = mask_secret(c.text);
    EXPECT_EQ(masked, c.masked) << c.text;
    EXPECT_TRUE(text::is_valid_utf8(masked)) << c.text;
  }
}

TEST(MaskSecret, NeverLongerThanElevenBytesForLongInput) {
  EXPECT_EQ(mask_secret(std::string(5000, 'z')), "zzzz***zzzz");
}

}  // namespace
}  // namespace keld::scanner
