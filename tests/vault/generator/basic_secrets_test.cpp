/*
 * Checks the PIN, hex and base64 secret generators: their length limits and error texts, output
 * length, entropy, strength rating, alphabets, and exact output for scripted random draws. Each
 * generator returns a GenerateResult that holds either an error string or a value together with
 * entropy_bits and strength. The overloads that take a ScriptedRandom use fixed draws and count
 * how many were taken.
 */
#include "vault/generator/basic_secrets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "scripted_random.hpp"

namespace {

using namespace vault::generator;
using vault_test::ScriptedRandom;

TEST(Strength, ThresholdsBelongToTheRatingAbove) {
  // Each band is half open: [0,40) is Weak, [40,60) Fair, [60,80) Good, [80,100) Strong, and 100
  // or more is Excellent.
  const std::pair<double, const char*> cases[] = {
      {0.0, "Weak"},    {39.99, "Weak"},   {40.0, "Fair"},       {59.99, "Fair"},
      {60.0, "Good"},   {79.99, "Good"},   {80.0, "Strong"},     {99.99, "Strong"},
      {100.0, "Excellent"}, {826.81, "Excellent"},
  };
  for (auto [bits, name] : cases) EXPECT_EQ(strength_name(strength_from_entropy(bits)), name) << bits;
  EXPECT_EQ(static_cast<int>(SecretStrength::Excellent), 4);
}

struct ErrorCase {
  const char* name;
  std::function<GenerateResult()> run;
  const char* error;
};

TEST(BasicSecrets, RangesAreCheckedAtTheirBoundaries) {
  // PINs allow 4 to 12 digits. Hex and base64 lengths are counted in bytes, from 8 to 64 for hex
  // and 16 to 64 for base64.
  const ErrorCase cases[] = {
      {"pin 3", [] { return generate_pin(3); }, "PIN must be at least 4 digits"},
      {"pin 0", [] { return generate_pin(0); }, "PIN must be at least 4 digits"},
      {"pin 13", [] { return generate_pin(13); }, "PIN cannot exceed 12 digits"},
      {"pin 255", [] { return generate_pin(255); }, "PIN cannot exceed 12 digits"},
      {"hex 7", [] { return generate_hex_secret(7); }, "Hex string must be at least 8 bytes (16 characters)"},
      {"hex 65", [] { return generate_hex_secret(65); }, "Hex string cannot exceed 64 bytes (128 characters)"},
      {"b64 15", [] { return generate_base64_secret(15); }, "Base64 string must be at least 16 bytes"},
      {"b64 65", [] { return generate_base64_secret(65); }, "Base64 string cannot exceed 64 bytes"},
  };
  for (const auto& c : cases) {
    auto result = c.run();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

struct SizeCase {
  const char* name;
  std::function<GenerateResult()> run;
  std::size_t length;
  double bits;
  const char* strength;
};

TEST(BasicSecrets, LengthsEntropyAndRating) {
  // Hex doubles the byte count in characters; unpadded base64 gives ceil(bytes*4/3), so 16 bytes
  // make 22 characters. Byte secrets carry 8 bits per byte, so 10 bytes give 80 bits and rate
  // Strong. A PIN carries log2(10) bits per digit, so 4 digits give 13.2877.
  const SizeCase cases[] = {
      {"pin 4", [] { return generate_pin(4); }, 4, 13.2877, "Weak"},
      {"pin 12", [] { return generate_pin(12); }, 12, 39.8631, "Weak"},
      {"hex 8", [] { return generate_hex_secret(8); }, 16, 64, "Good"},
      {"hex 10", [] { return generate_hex_secret(10); }, 20, 80, "Strong"},
      {"hex 13", [] { return generate_hex_secret(13); }, 26, 104, "Excellent"},
      {"hex 64", [] { return generate_hex_secret(64); }, 128, 512, "Excellent"},
      {"b64 16", [] { return generate_base64_secret(16); }, 22, 128, "Excellent"},
      {"b64 32", [] { return generate_base64_secret(32); }, 43, 256, "Excellent"},
      {"b64 64", [] { return generate_base64_secret(64); }, 86, 512, "Excellent"},
  };
  for (const auto& c : cases) {
    auto result = c.run();
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(result->value.size(), c.length) << c.name;
    EXPECT_NEAR(result->entropy_bits, c.bits, 1e-3) << c.name;
    EXPECT_EQ(strength_name(result->strength), c.strength) << c.name;
  }
}

TEST(BasicSecrets, AlphabetsHold) {
  for (int i = 0; i < 50; ++i) {
    const auto hex = generate_hex_secret(64)->value;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    const auto b64 = generate_base64_secret(64)->value;
    // The base64 alphabet ends in "-" and "_", with no "+" or "/", and no "=" padding.
    EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << b64;
    const auto pin = generate_pin(12)->value;
    EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos) << pin;
  }
}

TEST(BasicSecrets, ScriptedDrawsGiveExactValues) {
  // Digit draws: x * 10 >> 32; x = 0 gives a leading "0".
  ScriptedRandom pin_rng;
  // By the rule above, 0x1999999A*10 is 0x100000004, which gives 1, and 0x80000000*10 >> 32 gives
  // 5.
  pin_rng.u32(0).u32(0x1999999Au).u32(0xFFFFFFFFu).u32(0xE6666667u).u32(0x80000000u);
  EXPECT_EQ(generate_pin(4, pin_rng)->value, "0195");

  // Each byte is the low 8 bits of its own 32-bit draw.
  ScriptedRandom hex_rng;
  // i*17 has low byte 0x00, 0x11, ..., 0x77, so the high bits set by 0xABCDEF00 never reach the
  // output.
  for (std::uint32_t i = 0; i < 8; ++i) hex_rng.u32(0xABCDEF00u | (i * 17));
  EXPECT_EQ(generate_hex_secret(8, hex_rng)->value, "0011223344556677");

  ScriptedRandom b64_rng;
  for (int i = 0; i < 16; ++i) b64_rng.u32(0xFFFFFF00u | 0xFB);
  // Three 0xFB bytes split into the 6-bit groups 62, 63, 47, 59, which read as "-_v7". The
  // sixteenth byte alone gives 62 and 48, which read as "-w".
  EXPECT_EQ(generate_base64_secret(16, b64_rng)->value, "-_v7-_v7-_v7-_v7-_v7-w");
}

TEST(BasicSecrets, NothingIsDrawnForARefusedRequest) {
  ScriptedRandom rng;
  EXPECT_FALSE(generate_pin(3, rng).has_value());
  EXPECT_FALSE(generate_hex_secret(65, rng).has_value());
  // Length checks come before any draw, so refused requests leave the scripted source untouched.
  EXPECT_EQ(rng.taken(), 0u);
}

}  // namespace
