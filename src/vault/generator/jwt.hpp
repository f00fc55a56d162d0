#pragma once
// Signed JSON Web Tokens (compact serialisation, HS256/HS384/HS512) for testing, with the
// signing secret returned beside the token so the caller can store it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/generator/generated_secret.hpp"
#include "vault/generator/random_source.hpp"

namespace vault::generator {

struct JwtOptions {
  std::string algorithm = "HS256";  // trimmed and upper-cased before it is compared
  std::int64_t expires_in_minutes = 60;       // 1 to 10080
  std::optional<std::int64_t> not_before_seconds;  // 0 to 86400 after the issue time
  std::optional<std::string> subject;
  std::optional<std::string> issuer;
  std::optional<std::string> audience;
  std::optional<std::string> signing_secret;  // absent or blank: a new one is generated
  std::optional<nlohmann::json> custom_claims;  // must be an object when present
};

struct GeneratedJwt {
  std::string token;
  std::string signing_secret;
  std::string algorithm;
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
  double entropy_bits = 0;  // of the signing secret
  SecretStrength strength = SecretStrength::Weak;
};

// The claim names custom claims may not set.
inline constexpr std::string_view kReservedClaims[] = {"iat", "exp", "nbf", "iss", "sub", "aud"};

std::expected<GeneratedJwt, std::string> generate_jwt(const JwtOptions& options,
                                                      RandomSource& rng = system_random());

// Bytes of `text` times log2 of the size of the character pool it draws from: 26 for upper-case
// letters, 26 for lower-case, 10 for numbers, 32 for anything neither alphabetic nor numeric;
// 26 when none of these occurs.
double estimate_text_entropy(std::string_view text);

// "Failed to encode JWT: <description>".
std::string map_jwt_encode_error(std::string_view description);

}  // namespace vault::generator
