/*
 * Tests generate_jwt end to end. It covers rejection of bad options with exact messages, algorithm
 * name normalisation, the iat, exp and nbf arithmetic, the exact header and payload bytes, secret
 * generation and trimming, and agreement with the Python jwt library; estimate_text_entropy and
 * map_jwt_encode_error are covered too. The helpers split a token on its dots and undo unpadded
 * base64url, so tests can read the raw header and claim JSON. Most tests use the default random
 * source and so check relations between fields; one scripts the draws to fix a generated secret
 * exactly.
 */
#include "vault/generator/jwt.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "scripted_random.hpp"
#include "text/encoding.hpp"
#include "support/python_oracle.hpp"

namespace {

using namespace vault::generator;
using nlohmann::json;

// Gives options with a 32-character secret, above the 16-character minimum, so cases aimed at
// other fields pass the secret check; the algorithm name may be any string, valid or not.
JwtOptions with_secret(std::string algorithm = "HS256") {
  JwtOptions o;
  o.algorithm = std::move(algorithm);
  o.signing_secret = "a-test-signing-secret-0123456789";
  return o;
}

std::vector<std::string> parts_of(const std::string& token) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each dot closes a segment and start skips past it, so two dots in a row give an empty segment.
  for (std::size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
    out.push_back(token.substr(start, dot - start));
  }
  // The text after the last dot, or the whole token if it has none, is the final segment, so a
  // three-part JWT gives exactly three strings.
  out.push_back(token.substr(start));
  return out;
}

// Decodes unpadded base64url by restoring the standard alphabet and padding.
std::string unbase64url(std::string s) {
  // base64url writes '-' and '_' where the standard alphabet has '+' and '/'; padding brings the
  // length to a multiple of 4, e.g. a 22-character segment gains "==".
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4) s += '=';
  // value() throws when decoding fails, which fails the calling test instead of yielding bytes.
  auto bytes = text::base64_decode(s).value();
  return {bytes.begin(), bytes.end()};
}

TEST(Jwt, Errors) {
  // Starts from the valid with_secret() options and applies one change, so each case differs from
  // a passing configuration only in the fields it sets.
  auto change = [](auto f) {
    JwtOptions o = with_secret();
    f(o);
    return o;
  };
  // The secret is trimmed before its length is counted, so the padded fifteen-character secret
  // still fails. The subject that is not valid UTF-8 passes validation and fails only when the
  // payload is serialised, and that error carries the JSON library's text after the "Failed to
  // encode JWT: " prefix.
  const std::pair<JwtOptions, std::string> cases[] = {
      {with_secret("RS256"), "Unsupported JWT algorithm. Use HS256, HS384, or HS512"},
      {with_secret("none"), "Unsupported JWT algorithm. Use HS256, HS384, or HS512"},
      {with_secret("HS 256"), "Unsupported JWT algorithm. Use HS256, HS384, or HS512"},
      {with_secret(""), "Unsupported JWT algorithm. Use HS256, HS384, or HS512"},
      {change([](auto& o) { o.expires_in_minutes = 0; }), "expires_in_minutes must be between 1 and 10080"},
      {change([](auto& o) { o.expires_in_minutes = 10081; }), "expires_in_minutes must be between 1 and 10080"},
      {change([](auto& o) { o.expires_in_minutes = -5; }), "expires_in_minutes must be between 1 and 10080"},
      {change([](auto& o) { o.signing_secret = "fifteen-chars!!"; }), "JWT signing secret must be at least 16 characters"},
      {change([](auto& o) { o.signing_secret = "   fifteen-chars!!  \n"; }),
       "JWT signing secret must be at least 16 characters"},
      {change([](auto& o) { o.not_before_seconds = 86401; }), "not_before_seconds must be between 0 and 86400"},
      {change([](auto& o) { o.not_before_seconds = -1; }), "not_before_seconds must be between 0 and 86400"},
      {change([](auto& o) { o.custom_claims = json::array({1}); }), "custom_claims must be a JSON object when provided"},
      {change([](auto& o) { o.custom_claims = "text"; }), "custom_claims must be a JSON object when provided"},
      {change([](auto& o) { o.custom_claims = 7; }), "custom_claims must be a JSON object when provided"},
      {change([](auto& o) { o.custom_claims = json{{"sub", "x"}, {"aud", "y"}}; }),
       "custom_claims cannot override reserved claim 'aud'"},
      {change([](auto& o) { o.custom_claims = json{{"nbf", 1}}; }), "custom_claims cannot override reserved claim 'nbf'"},
      {change([](auto& o) { o.custom_claims = json{{"iat", 1}}; }), "custom_claims cannot override reserved claim 'iat'"},
      {change([](auto& o) { o.custom_claims = json{{"exp", 1}}; }), "custom_claims cannot override reserved claim 'exp'"},
      {change([](auto& o) { o.custom_claims = json{{"iss", 1}}; }), "custom_claims cannot override reserved claim 'iss'"},
      // Checks run in order: the secret before the not-before offset.
      {change([](auto& o) { o.signing_secret = "short"; o.not_before_seconds = 90000; }),
       "JWT signing secret must be at least 16 characters"},
      {change([](auto& o) { o.subject = "\xff"; }),
       "Failed to encode JWT: [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"},
  };
  // The expected message is streamed into ASSERT_FALSE so that a case which unexpectedly succeeds
  // can be told apart from the others.
  for (const auto& [opts, error] : cases) {
    auto result = generate_jwt(opts);
    ASSERT_FALSE(result.has_value()) << error;
    EXPECT_EQ(result.error(), error);
  }
}

TEST(Jwt, AlgorithmNameIsTrimmedAndUpperCased) {
  // The names differ in case and in surrounding blanks, and the third starts with a multi-byte
  // sequence that must be trimmed as well; all three must come out as "HS384".
  for (const char* name : {"hs384", "  Hs384\t", "\xe2\x80\x83HS384\n"}) {
    auto result = generate_jwt(with_secret(name));
    ASSERT_TRUE(result.has_value()) << name;
    EXPECT_EQ(result->algorithm, "HS384");
    // The header always has typ before alg, so its bytes are fixed rather than key-sorted like the
    // payload's.
    EXPECT_EQ(unbase64url(parts_of(result->token)[0]), R"({"typ":"JWT","alg":"HS384"})");
  }
}

TEST(Jwt, LifetimeAndNotBefore) {
  // The cases are the shortest lifetime with no nbf, the longest (10080 minutes) with an offset of
  // 0, and one hour with the largest offset, 86400.
  const std::tuple<std::int64_t, std::optional<std::int64_t>> cases[] = {{1, std::nullopt}, {10080, 0}, {60, 86400}};
  for (auto [minutes, nbf] : cases) {
    JwtOptions o = with_secret();
    o.expires_in_minutes = minutes;
    o.not_before_seconds = nbf;
    auto result = generate_jwt(o);
    ASSERT_TRUE(result.has_value());
    // The lifetime is in minutes, e.g. 10080 minutes gives expires_at = issued_at + 604800.
    EXPECT_EQ(result->expires_at, result->issued_at + 60 * minutes);
    const auto claims = json::parse(unbase64url(parts_of(result->token)[1]));
    EXPECT_EQ(claims["iat"], result->issued_at);
    EXPECT_EQ(claims["exp"], result->expires_at);
    // Any engaged offset, even 0, adds nbf = iat + offset; only nullopt leaves the claim out.
    if (nbf) {
      EXPECT_EQ(claims["nbf"], result->issued_at + *nbf);
    } else {
      EXPECT_FALSE(claims.contains("nbf"));
    }
  }
}

TEST(Jwt, HeaderAndPayloadBytes) {
  JwtOptions o = with_secret("HS512");
  o.subject = "  user-42 ";
  o.issuer = "keld";
  o.audience = "api";
  o.not_before_seconds = 5;
  // "jti" is accepted as a custom claim, and "IAT" does not clash with the reserved "iat" because
  // the names differ in case. The nested object, the null, the non-ASCII key and the fractional
  // number show how values are serialised.
  o.custom_claims = json{{"role", "admin"}, {"jti", "x"}, {"IAT", {{"b", 1}, {"a", nullptr}}}, {"\xc3\xa9", 1.5}};
  auto result = generate_jwt(o);
  ASSERT_TRUE(result.has_value());
  const auto parts = parts_of(result->token);
  ASSERT_EQ(parts.size(), 3u);
  // No segment may carry '=' padding.
  EXPECT_EQ(result->token.find('='), std::string::npos);
  EXPECT_EQ(unbase64url(parts[0]), R"({"typ":"JWT","alg":"HS512"})");
  const auto t = std::to_string(result->issued_at);
  // The payload is compact JSON with standard and custom claims merged, keys in byte order at
  // every depth: uppercase "IAT" first, the non-ASCII key last, and the nested "a" before "b". The
  // subject appears trimmed.
  EXPECT_EQ(unbase64url(parts[1]), R"({"IAT":{"a":null,"b":1},"aud":"api","exp":)" + std::to_string(result->expires_at) +
                                       R"(,"iat":)" + t + R"(,"iss":"keld","jti":"x","nbf":)" +
                                       std::to_string(result->issued_at + 5) +
                                       R"(,"role":"admin","sub":"user-42","é":1.5})");
  // An HS512 MAC is 64 bytes, which is 21 full three-byte groups (84 characters) plus one byte (2
  // characters): 86 unpadded characters.
  EXPECT_EQ(parts[2].size(), 86u);
}

TEST(Jwt, BlankOptionalTextsAddNoClaims) {
  JwtOptions o = with_secret();
  o.subject = "   ";
  o.issuer = "";
  o.custom_claims = json::object();
  auto result = generate_jwt(o);
  const auto claims = json::parse(unbase64url(parts_of(result->token)[1]));
  // A blank subject, an empty issuer and empty custom claims add nothing, leaving only iat and
  // exp.
  EXPECT_EQ(claims.size(), 2u) << claims.dump();
}

TEST(Jwt, GeneratedSecretWhenNoneOrBlank) {
  // A missing secret and a whitespace-only secret both make the generator create one.
  for (std::optional<std::string> given : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
    JwtOptions o;
    o.signing_secret = given;
    auto a = generate_jwt(o);
    auto b = generate_jwt(o);
    ASSERT_TRUE(a.has_value() && b.has_value());
    // 32 random bytes in unpadded base64url take 43 characters.
    EXPECT_EQ(a->signing_secret.size(), 43u);
    EXPECT_NE(a->signing_secret, b->signing_secret);
    EXPECT_EQ(a->strength, SecretStrength::Excellent);
  }
  // The generated secret is a 32-byte base64url secret, drawn one 32-bit draw per byte.
  vault_test::ScriptedRandom rng;
  // random_byte keeps the low eight bits of each draw, so all 32 bytes are 0xFB. Each three-byte
  // group encodes to "-_v7", and the last two bytes encode to "-_s".
  for (int i = 0; i < 32; ++i) rng.u32(0xFB);
  auto scripted = generate_jwt(JwtOptions{}, rng);
  ASSERT_TRUE(scripted.has_value());
  EXPECT_EQ(scripted->signing_secret, "-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_s");
}

TEST(Jwt, SecretLengthIsCountedInBytesAfterTrimming) {
  JwtOptions o = with_secret();
  // After trimming, 16 bytes remain, which meets the 16-character minimum even though it is only 8
  // letters.
  o.signing_secret = "  \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 ";  // 8 two-byte letters
  auto result = generate_jwt(o);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->signing_secret, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
}

// Every algorithm verifies with python3-jwt keyed by the secret text, and fails with the secret's
// base64-decoded bytes.
TEST(Jwt, VerifiesWithPythonJwt) {
  // Builds six cases, one per algorithm for both a given and a generated secret, and hands them to
  // Python as JSON on stdin.
  json cases = json::array();
  for (const char* alg : {"HS256", "HS384", "HS512"}) {
    for (bool generated : {false, true}) {
      JwtOptions o = generated ? JwtOptions{} : with_secret();
      o.algorithm = alg;
      o.audience = "svc";
      o.issuer = "keld";
      // The secret has inner blanks and a non-ASCII letter; the outer blanks are trimmed, and
      // Python is given the returned trimmed secret.
      if (!generated) o.signing_secret = "  a secret with blanks \xc3\xa9 inside ";
      auto result = generate_jwt(o);
      ASSERT_TRUE(result.has_value());
      cases.push_back({{"alg", result->algorithm}, {"secret", result->signing_secret}, {"token", result->token},
                       {"generated", generated}});
    }
  }
  // Each token must decode with the secret text as the key, with audience and issuer checked, and
  // with a 3600-second lifetime. For generated secrets the 43 characters plus one '=' are decoded
  // to 32 bytes, and using those bytes as the key must raise InvalidSignatureError, showing that
  // the HMAC key is the text and not its decoded bytes.
  const std::string script = R"(
import base64, json, sys, jwt
for case in json.load(sys.stdin):
    claims = jwt.decode(case["token"], case["secret"], algorithms=[case["alg"]], audience="svc", issuer="keld")
    verdict = "ok" if claims["exp"] - claims["iat"] == 3600 else "bad-claims"
    if case["generated"]:
        raw = base64.urlsafe_b64decode(case["secret"] + "=")
        try:
            jwt.decode(case["token"], raw, algorithms=[case["alg"]], audience="svc")
            verdict += " decoded-key-accepted"
        except jwt.InvalidSignatureError:
            pass
    print(verdict)
)";
  const auto out = test_support::python_output(script, cases.dump());
  // An added suffix or a Python exception changes this output, so six plain "ok" lines mean every
  // case passed.
  EXPECT_EQ(out, "ok\nok\nok\nok\nok\nok\n");
}

TEST(TextEntropy, PoolsByCharacterKind) {
  // The entropy is the byte length times log2 of a pool that adds 26 for lowercase, 26 for
  // uppercase, 10 for digits and 32 for any other kind. For example, "a b" has lowercase plus
  // other: 58. Letters without case count as lowercase, and each byte of a multi-byte letter
  // counts.
  const std::pair<std::string, double> cases[] = {
      {"abcdefghijklmnop", 16 * std::log2(26.0)},
      {"Abcdefghij12345!!!!!", 20 * std::log2(94.0)},
      {"ABC", 3 * std::log2(26.0)},
      {"abcDEF123", 9 * std::log2(62.0)},
      {"\xe6\x96\x87\xe5\xad\x97", 6 * std::log2(26.0)},  // letters without case: 6 bytes, pool 26
      {"a b", 3 * std::log2(58.0)},                          // a blank is neither letter nor number
      {"\xc2\xbd", 2 * std::log2(10.0)},                     // ½ is numeric
      {"", 0.0},
  };
  for (const auto& [text, bits] : cases) EXPECT_NEAR(estimate_text_entropy(text), bits, 1e-9) << text;
  // These pin the values in decimals: 16 × log2 26 ≈ 75.21 and 20 × log2 94 ≈ 131.09.
  EXPECT_NEAR(estimate_text_entropy("abcdefghijklmnop"), 75.21, 0.005);
  EXPECT_NEAR(estimate_text_entropy("Abcdefghij12345!!!!!"), 131.09, 0.005);
}

TEST(Jwt, MapEncodeError) { EXPECT_EQ(map_jwt_encode_error("bad"), "Failed to encode JWT: bad"); }

}  // namespace
