/*
 * Tests of generate_for_store, which turns a generator word and optional inputs into a generated
 * value, a secret type and a summary line. The word is first trimmed and lowered by
 * normalise_generator_type. Inputs out of range are either clamped or refused with -32602,
 * depending on the generator. The tests check lengths, the output alphabet, the summary format
 * and, for JWT, the signing secret that comes back.
 */
#include "vault/mcp/secrets/generate_secret.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using GenerateInputs = vault::mcp::GenerateAndStoreSecretRequest;
using vault::mcp::generate_for_store;

// Trimming removes Unicode spaces such as the no-break space and em space, but lowering touches
// only ASCII, so "Ü" survives. A result that names no generator, including an empty one, is
// refused with kInvalidGeneratorType.
TEST(GenerateForStore, TypeWordIsTrimmedAndAsciiLowered) {
  EXPECT_EQ(vault::mcp::normalise_generator_type(" JWT\t"), "jwt");
  EXPECT_EQ(vault::mcp::normalise_generator_type("\u00a0Password\u2003"), "password");
  EXPECT_EQ(vault::mcp::normalise_generator_type("pass word"), "pass word");
  EXPECT_EQ(vault::mcp::normalise_generator_type("ÜUID"), "Üuid");
  for (const char* word : {"pass word", "Üuid", "", "yaml"}) {
    auto out = generate_for_store(word, {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, -32602);
    EXPECT_EQ(out.error().message, vault::mcp::kInvalidGeneratorType);
  }
}

// Length falls back to 20 when absent. It is raised to 8 from 0 or 5 and lowered to 128 from 200,
// so out-of-range lengths are clamped rather than refused.
TEST(GenerateForStore, PasswordLengthIsClampedToItsRange) {
  const std::pair<std::optional<std::uint8_t>, std::size_t> cases[] = {
      {std::nullopt, 20}, {0, 8}, {5, 8}, {8, 8}, {128, 128}, {200, 128}};
  for (const auto& [length, expected] : cases) {
    GenerateInputs inputs;
    inputs.length = length;
    auto out = generate_for_store("password", inputs).value();
    EXPECT_EQ(out.value.size(), expected);
    EXPECT_EQ(out.secret_type, "generated_password");
    EXPECT_TRUE(std::regex_match(out.summary, std::regex(R"(Generated password \(entropy \d+\.\d bits, strength [0-4]\)\.)")))
        << out.summary;
  }
}

// Unlike password length, these limits are refused instead of clamped, each with its own message
// and code -32602.
TEST(GenerateForStore, GeneratorRefusalsAreInvalidParams) {
  struct Case {
    const char* type;
    GenerateInputs inputs;
    const char* message;
  };
  GenerateInputs pin3, pin20, base65, words2, minutes0, claims_text;
  pin3.length = 3;
  pin20.length = 20;
  base65.bytes = 65;
  words2.word_count = 2;
  minutes0.jwt_expires_in_minutes = 0;
  claims_text.jwt_custom_claims = nlohmann::json("not an object");
  const Case cases[] = {
      {"pin", pin3, "PIN must be at least 4 digits"},
      {"pin", pin20, "PIN cannot exceed 12 digits"},
      {"base64", base65, "Base64 string cannot exceed 64 bytes"},
      {"passphrase", words2, "Passphrase must have at least 3 words"},
      {"jwt", minutes0, "expires_in_minutes must be between 1 and 10080"},
      {"jwt", claims_text, "custom_claims must be a JSON object when provided"},
  };
  for (const auto& c : cases) {
    auto out = generate_for_store(c.type, c.inputs);
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error().code, -32602);
    EXPECT_EQ(out.error().message, c.message);
  }
}

// 64 hex characters carry 256 bits. Six PIN digits give 6 × log2(10) ≈ 19.93, shown as 19.9 bits
// with strength 0. 43 base64 characters is the length 32 bytes take without padding. The UUID
// pattern fixes the version 4 nibble and the variant digit.
TEST(GenerateForStore, DefaultsOfTheOtherGenerators) {
  auto hex = generate_for_store("hex", {}).value();
  EXPECT_TRUE(std::regex_match(hex.value, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(hex.summary, "Generated hex string (entropy 256.0 bits, strength 4).");
  EXPECT_EQ(hex.secret_type, "generated_hex");

  auto pin = generate_for_store("pin", {}).value();
  EXPECT_TRUE(std::regex_match(pin.value, std::regex("[0-9]{6}")));
  EXPECT_EQ(pin.summary, "Generated PIN (entropy 19.9 bits, strength 0).");

  auto base64 = generate_for_store("base64", {}).value();
  EXPECT_EQ(base64.value.size(), 43u);
  EXPECT_EQ(base64.secret_type, "generated_base64");

  auto uuid = generate_for_store("uuid", {}).value();
  EXPECT_TRUE(std::regex_match(uuid.value, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(uuid.summary, "Generated UUIDv4 token.");

  GenerateInputs joined;
  joined.separator = "";
  joined.word_count = 3;
  auto passphrase = generate_for_store("passphrase", joined).value();
  // Three capitalised words and nothing between them; a hyphen may only sit
  // inside a word of the list (t-shirt, yo-yo), never before a capital.
  EXPECT_TRUE(std::regex_match(passphrase.value, std::regex("([A-Z][a-z]*(-[a-z]+)?){3}"))) << passphrase.value;
  EXPECT_EQ(passphrase.secret_type, "generated_passphrase");
}

// The algorithm is trimmed and upper-cased into the summary, and the given signing secret comes
// back trimmed. The token has exactly three dot-separated parts. With no inputs the algorithm is
// HS256 and a 43-character signing secret is generated.
TEST(GenerateForStore, JwtSummaryNamesAlgorithmAndExpiryAndKeepsTheSigningSecret) {
  GenerateInputs inputs;
  inputs.jwt_algorithm = " hs384 ";
  inputs.jwt_expires_in_minutes = 10080;
  inputs.jwt_signing_secret = "  a signing secret of some length  ";
  auto out = generate_for_store("jwt", inputs).value();
  EXPECT_EQ(out.secret_type, "jwt_token");
  EXPECT_EQ(out.signing_secret, "a signing secret of some length");
  EXPECT_TRUE(std::regex_match(out.summary, std::regex(R"(Generated JWT \(HS384\) expiring at \d{4}-\d\d-\d\d \d\d:\d\d UTC\.)")))
      << out.summary;
  EXPECT_EQ(std::count(out.value.begin(), out.value.end(), '.'), 2);

  auto generated = generate_for_store("jwt", {}).value();
  ASSERT_TRUE(generated.signing_secret);
  EXPECT_EQ(generated.signing_secret->size(), 43u);
  EXPECT_NE(generated.summary.find("(HS256)"), std::string::npos);
}

}  // namespace
