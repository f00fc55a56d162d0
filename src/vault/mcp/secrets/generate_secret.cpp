/*
 * Turns a type word into a freshly generated secret ready to store. `generate_for_store` matches
 * the already normalised word against fixed names and runs that generator with the request's
 * inputs, falling back to defaults. It wraps the value with a secret-type label and a reply
 * summary that never contains the value. Generators that return a string error become -32602 with
 * that text. A failing UUID random source becomes an internal error. Only the JWT path also
 * returns a signing secret.
 */
#include "vault/mcp/secrets/generate_secret.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/uuid.hpp"
#include "text/ascii.hpp"
#include "text/unicode_properties.hpp"
#include "text/utc_time.hpp"
#include "vault/generator/basic_secrets.hpp"
#include "vault/generator/jwt.hpp"
#include "vault/generator/passphrase.hpp"
#include "vault/generator/password.hpp"
#include "vault/mcp/shared/password_length.hpp"

namespace vault::mcp {
namespace {

using generator::GeneratedSecret;

// Defaults apply when a request leaves an input out: 6 PIN digits, 32 bytes for hex and base64, 5
// passphrase words, and a JWT lifetime of 60 minutes.
constexpr std::uint8_t kDefaultPinDigits = 6;
constexpr std::uint8_t kDefaultByteCount = 32;
constexpr std::uint8_t kDefaultWordCount = 5;
constexpr std::int64_t kDefaultJwtMinutes = 60;

// Formats entropy to one decimal place and strength as its integer value. With 256 bits and
// strength 4, the line reads "Generated hex string (entropy 256.0 bits, strength 4).".
std::string rated_summary(std::string_view what, const GeneratedSecret& secret) {
  return fmt::format("Generated {} (entropy {:.1f} bits, strength {}).", what, secret.entropy_bits,
                     static_cast<int>(secret.strength));
}

// The shared wrapper for every rated generator. An error string becomes an invalid-params error. A
// value is moved into the result with its label and summary, and carries no signing secret.
std::expected<GeneratedForStore, RpcError> stored(std::expected<GeneratedSecret, std::string> generated,
                                                  std::string_view what, std::string_view secret_type) {
  if (!generated) return std::unexpected(RpcError{kInvalidParams, generated.error()});
  std::string summary = rated_summary(what, *generated);
  return GeneratedForStore{std::move(generated->value), secret_type, std::move(summary), std::nullopt};
}

// The asked length, widened to 32 bits when present, goes through `tool_password_length`. Its
// result is narrowed to the 8-bit option.
std::expected<GeneratedForStore, RpcError> password(const GenerateAndStoreSecretRequest& inputs) {
  generator::PasswordOptions options;
  const auto asked = inputs.length ? std::optional<std::uint32_t>(*inputs.length) : std::nullopt;
  options.length = static_cast<std::uint8_t>(tool_password_length(asked));
  return stored(generator::generate_random_password(options), "password", "generated_password");
}

// Words are always capitalised. A number is added only when `include_number` is true, and the
// separator comes from `separator_or_default`.
std::expected<GeneratedForStore, RpcError> passphrase(const GenerateAndStoreSecretRequest& inputs) {
  generator::PassphraseOptions options;
  options.separator = generator::separator_or_default(inputs.separator);
  options.include_number = inputs.include_number.value_or(false);
  options.word_case = generator::WordCase::Capitalize;
  options.word_count = inputs.word_count.value_or(kDefaultWordCount);
  return stored(generator::generate_passphrase(options, generator::word_list()), "passphrase",
                "generated_passphrase");
}

// The algorithm defaults to "HS256". Subject, issuer, audience, signing secret and custom claims
// pass through as given. Generation errors become invalid params. The summary shows the token's
// algorithm and its expiry time in UTC.
std::expected<GeneratedForStore, RpcError> jwt(const GenerateAndStoreSecretRequest& inputs) {
  generator::JwtOptions options;
  options.algorithm = inputs.jwt_algorithm.value_or("HS256");
  options.subject = inputs.jwt_subject;
  options.issuer = inputs.jwt_issuer;
  options.audience = inputs.jwt_audience;
  options.signing_secret = inputs.jwt_signing_secret;
  options.custom_claims = inputs.jwt_custom_claims;
  options.expires_in_minutes = inputs.jwt_expires_in_minutes.value_or(kDefaultJwtMinutes);
  auto token = generator::generate_jwt(options);
  if (!token) return std::unexpected(RpcError{kInvalidParams, token.error()});
  std::string summary = fmt::format("Generated JWT ({}) expiring at {}.", token->algorithm,
                                    text::format_unix_time_utc(token->expires_at));
  // The token's signing secret goes back to the caller alongside the token, under the label
  // "jwt_token".
  return GeneratedForStore{std::move(token->token), "jwt_token", std::move(summary),
                           std::move(token->signing_secret)};
}

}  // namespace

// Trims white space, then lowers only ASCII letters. For example, "  JWT\n" becomes "jwt".
std::string normalise_generator_type(std::string_view generator_type) {
  return text::ascii_lower(text::trim_white_space(generator_type));
}

// Matches exact lowercase words, so callers pass the result of `normalise_generator_type`. A PIN
// uses `length` as its digit count, while hex and base64 use `bytes`.
std::expected<GeneratedForStore, RpcError> generate_for_store(std::string_view type, const GenerateAndStoreSecretRequest& inputs) {
  if (type == "password") return password(inputs);
  if (type == "passphrase") return passphrase(inputs);
  if (type == "pin") {
    return stored(generator::generate_pin(inputs.length.value_or(kDefaultPinDigits)), "PIN", "generated_pin");
  }
  if (type == "hex") {
    return stored(generator::generate_hex_secret(inputs.bytes.value_or(kDefaultByteCount)), "hex string",
                  "generated_hex");
  }
  if (type == "base64") {
    return stored(generator::generate_base64_secret(inputs.bytes.value_or(kDefaultByteCount)), "base64 secret",
                  "generated_base64");
  }
  // A UUID gets a fixed summary with no entropy rating. The random source's error message is
  // passed along.
  if (type == "uuid") {
    auto uuid = platform::random_uuid_v4();
    if (!uuid) return std::unexpected(RpcError{kInternalError, "No random source: " + uuid.error().message()});
    return GeneratedForStore{std::move(*uuid), "generated_uuid", "Generated UUIDv4 token.", std::nullopt};
  }
  if (type == "jwt") return jwt(inputs);
  return std::unexpected(RpcError{kInvalidParams, std::string(kInvalidGeneratorType)});
}

}  // namespace vault::mcp
