/*
 * Builds and signs an HMAC JSON Web Token from JwtOptions. The algorithm name is normalised and
 * mapped to a hash, the lifetime and not-before offsets are bounded, and a signing secret is taken
 * from the options or generated. The claims are gathered into one JSON object and signed with a
 * fixed header. The token comes back with its secret, its times and a strength estimate of that
 * secret, and generate_jwt passes the result and the source through unless_random_failed.
 */
#include "vault/generator/jwt.hpp"

#include <algorithm>
#include <cmath>

#include "platform/clock.hpp"
#include "signing/jws.hpp"
#include "text/unicode_properties.hpp"
#include "text/utf8.hpp"
#include "vault/generator/basic_secrets.hpp"

namespace vault::generator {
namespace {

using text::trim_white_space;

// 10080 minutes is seven days; 86400 seconds is one day.
constexpr std::int64_t kMaxLifetimeMinutes = 10080;
constexpr std::int64_t kMaxNotBeforeSeconds = 86400;
// This is compared with the byte size of the trimmed secret, so six three-byte UTF-8 characters
// (18 bytes) pass.
constexpr std::size_t kMinSecretBytes = 16;

std::optional<signing::HashKind> hash_for(std::string_view algorithm) {
  if (algorithm == "HS256") return signing::HashKind::Sha256;
  if (algorithm == "HS384") return signing::HashKind::Sha384;
  if (algorithm == "HS512") return signing::HashKind::Sha512;
  return std::nullopt;
}

// A value that trims to nothing leaves the claim out entirely rather than setting it to an empty
// string.
void add_trimmed(nlohmann::json& claims, const char* name, const std::optional<std::string>& value) {
  if (!value) return;
  const auto trimmed = trim_white_space(*value);
  if (!trimmed.empty()) claims[name] = std::string(trimmed);
}

bool is_reserved(const std::string& name) {
  return std::ranges::find(kReservedClaims, name) != std::end(kReservedClaims);
}

}  // namespace

std::string map_jwt_encode_error(std::string_view description) {
  return "Failed to encode JWT: " + std::string(description);
}

// The multiplier is the byte length, not the code-point count, and a byte that does not start a
// valid sequence counts as U+FFFD and moves on by one byte. For example, "abc123" has a pool of 26
// + 10 = 36, giving 6 × log2(36) ≈ 31.0 bits. Empty text gives 0, and text whose code points are
// all alphabetic but neither upper- nor lower-case falls back to 26.
double estimate_text_entropy(std::string_view text) {
  bool upper = false, lower = false, numeric = false, other = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = U'\uFFFD';
    if (text::code_point_length(text, pos)) {
      c = text::next_code_point(text, pos);
    } else {
      ++pos;
    }
    upper = upper || text::is_uppercase(c);
    lower = lower || text::is_lowercase(c);
    const bool is_number = text::is_numeric(c);
    numeric = numeric || is_number;
    other = other || (!is_number && !text::is_alphabetic(c));
  }
  int pool = (upper ? 26 : 0) + (lower ? 26 : 0) + (numeric ? 10 : 0) + (other ? 32 : 0);
  if (pool == 0) pool = 26;
  return static_cast<double>(text.size()) * std::log2(static_cast<double>(pool));
}

namespace {

std::expected<GeneratedJwt, std::string> generate_jwt_drawn(const JwtOptions& options, RandomSource& rng) {
  const std::string algorithm = text::to_upper_full(trim_white_space(options.algorithm));
  const auto hash = hash_for(algorithm);
  if (!hash) return std::unexpected("Unsupported JWT algorithm. Use HS256, HS384, or HS512");
  if (options.expires_in_minutes < 1 || options.expires_in_minutes > kMaxLifetimeMinutes) {
    return std::unexpected("expires_in_minutes must be between 1 and 10080");
  }

  std::string secret;
  if (options.signing_secret) secret = std::string(trim_white_space(*options.signing_secret));
  // A missing or blank secret is replaced by 32 random bytes in base64url. That always clears the
  // 16-byte minimum checked next.
  if (secret.empty()) {
    auto generated = generate_base64_secret(32, rng);
    if (!generated) return std::unexpected(generated.error());
    secret = std::move(generated->value);
  }
  if (secret.size() < kMinSecretBytes) return std::unexpected("JWT signing secret must be at least 16 characters");

  const std::int64_t now = platform::unix_now();
  // With the default of 60 minutes, expires_at is now + 3600. The bounds above cap the added time
  // at 604800 seconds.
  const std::int64_t expires_at = now + 60 * options.expires_in_minutes;
  nlohmann::json claims = nlohmann::json::object();  // members kept in byte order of their names
  claims["iat"] = now;
  claims["exp"] = expires_at;
  // This is checked only after iat and exp are set, but any error returns before claims leave the
  // function. For example, 300 gives nbf = now + 300.
  if (options.not_before_seconds) {
    if (*options.not_before_seconds < 0 || *options.not_before_seconds > kMaxNotBeforeSeconds) {
      return std::unexpected("not_before_seconds must be between 0 and 86400");
    }
    claims["nbf"] = now + *options.not_before_seconds;
  }
  add_trimmed(claims, "sub", options.subject);
  add_trimmed(claims, "iss", options.issuer);
  add_trimmed(claims, "aud", options.audience);
  if (options.custom_claims) {
    if (!options.custom_claims->is_object()) return std::unexpected("custom_claims must be a JSON object when provided");
    // Any name outside kReservedClaims is copied as given, including standard names not in that
    // list.
    for (const auto& [name, value] : options.custom_claims->items()) {
      if (is_reserved(name)) return std::unexpected("custom_claims cannot override reserved claim '" + name + "'");
      claims[name] = value;
    }
  }

  std::string payload;
  // dump() throws, for example, on a string value that is not valid UTF-8, such as a subject or
  // custom claim carrying a stray byte.
  try {
    payload = claims.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(map_jwt_encode_error(e.what()));
  }
  // By now `algorithm` can only be HS256, HS384 or HS512, so it is spliced into the header without
  // JSON escaping.
  const std::string header = R"({"typ":"JWT","alg":")" + algorithm + R"("})";
  GeneratedJwt result;
  result.token = signing::sign_compact(header, payload, *hash,
                                       {reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()});
  // The entropy rates the signing secret, not the token. A generated secret is estimated from its
  // base64url text and not from its 32 source bytes.
  result.entropy_bits = estimate_text_entropy(secret);
  result.strength = strength_from_entropy(result.entropy_bits);
  result.signing_secret = std::move(secret);
  result.algorithm = algorithm;
  result.issued_at = now;
  result.expires_at = expires_at;
  return result;
}

}  // namespace

std::expected<GeneratedJwt, std::string> generate_jwt(const JwtOptions& options, RandomSource& rng) {
  return unless_random_failed(rng, generate_jwt_drawn(options, rng));
}

}  // namespace vault::generator
