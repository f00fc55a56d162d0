// keld generate password|uuid|jwt: prints the generated value alone on standard output, with its
// strength report, notes and warnings on standard error. A draw from the system's random source
// that fails stops the command before anything is printed.

#include <string>
#include <variant>

#include <openssl/crypto.h>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"
#include "keld/commands/generate.hpp"
#include "platform/clock.hpp"
#include "platform/os_error.hpp"
#include "text/encoding.hpp"
#include "vault/generator/random_source.hpp"

namespace keld::commands {
namespace {

namespace gen = keld::generate;

// keld generate marks its messages with coloured words rather than the ✗ and ⚠ of other commands.
std::unexpected<console::Failure> refuse(std::string_view message) {
  // The caller returns this as the command's outcome, so nothing after a refusal runs; the
  // trailing line feed ends the message's line.
  return std::unexpected(console::failed(console::paint(console::kRed, "Error:") + " " + std::string(message) + "\n"));
}

// What was drawn is used only when every draw was fresh.
Outcome check_draws(vault::generator::RandomSource& draws) {
  // Any failure the source recorded during the draws becomes a fatal stop with the operating
  // system's text, so callers check after drawing and before printing anything drawn.
  if (auto error = draws.take_failure()) return std::unexpected(console::fatal_stop("Error", platform::os_error_text(error)));
  return {};
}

// Warnings go to standard error, leaving standard output with only the generated value.
void warn(std::string_view message) {
  console::errln(console::paint(console::kYellow, "Warning:") + " " + std::string(message));
}

// The messages spell out the limits' values, 4 and 1048576, so a change to kMinPasswordLength or
// kMaxPasswordLength needs the texts changed too.
Outcome password(const args::GeneratePassword& a) {
  if (a.length < gen::kMinPasswordLength) return refuse("Password length must be at least 4");
  if (a.length > gen::kMaxPasswordLength) return refuse("Password length must be at most 1048576");
  // The cast comes after the upper bound check, so the length fits size_t even where it is 32
  // bits.
  const auto length = static_cast<std::size_t>(a.length);
  vault::generator::BufferedRandom draws;
  // --alphanumeric wins over --secure when both are given; with neither, the full character set is
  // used.
  std::string value = a.alphanumeric ? gen::random_alphanumeric(length, draws)
                      : a.secure     ? gen::secure_password(length, draws)
                                     : gen::random_from_charset(length, draws);
  // The whole password is drawn before the check, so a failed draw means none of it is printed.
  auto fresh = check_draws(draws);
  if (fresh) {
    // The report goes to standard error before the value goes to standard output.
    if (a.verbose) console::err(gen::password_report(value, a.alphanumeric));
    console::outln(value);
  }
  // Runs on both paths, so the password's bytes are wiped whether or not it was printed.
  OPENSSL_cleanse(value.data(), value.size());
  return fresh;
}

Outcome uuids(const args::GenerateUuid& a) {
  // Both bounds are inclusive: 1 and 100 are accepted.
  if (a.count < 1 || a.count > 100) return refuse("Count must be between 1 and 100");
  vault::generator::BufferedRandom draws;
  for (std::uint64_t i = 0; i < a.count; ++i) {
    gen::UuidBytes bytes{};
    draws.fill_random_bytes(bytes);
    // Each UUID's draw is checked before that UUID is printed.
    if (auto fresh = check_draws(draws); !fresh) return fresh;
    // Stamping sets the version and variant bits; the format word picks urn, compact or the
    // hyphenated form.
    console::outln(gen::format_uuid(gen::stamp_uuid_v4(bytes), a.format));
  }
  return {};
}

// The signing key: the given secret's bytes, else a random key that is neither shown nor kept.
std::expected<std::string, console::Failure> signing_key(const args::GenerateJwt& a) {
  // A given secret is used as is: its bytes are the signing key.
  if (a.secret) return *a.secret;
  std::array<std::uint8_t, 32> raw{};
  // This draws from the shared system source rather than a local BufferedRandom.
  auto& draws = vault::generator::system_random();
  draws.fill_random_bytes(raw);
  if (auto fresh = check_draws(draws); !fresh) return std::unexpected(fresh.error());
  // The base64 text of the 32 bytes, not the raw bytes, is what signs the token.
  std::string key = text::base64_encode(raw);
  // Only the raw bytes are wiped here; the encoded key is wiped in jwt.
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

Outcome jwt(const args::GenerateJwt& a) {
  auto signing = signing_key(a);
  if (!signing) return std::unexpected(signing.error());
  std::string& key = *signing;
  nlohmann::json claims = nlohmann::json::object();
  claims["sub"] = a.subject;
  claims["iss"] = a.issuer;
  claims["iat"] = platform::unix_now();
  // For example now = 1,700,000,000 and 24 hours gives exp = 1,700,086,400.
  auto exp = gen::expiry_after(platform::unix_now(), a.expire_hours);
  if (!exp) {
    // This early return skips the wipe further down, so the key is wiped here.
    OPENSSL_cleanse(key.data(), key.size());
    return std::unexpected(console::fatal_stop("Invalid token expiry", exp.error()));
  }
  claims["exp"] = *exp;
  if (a.claims) {
    if (auto extra = gen::parse_claims(*a.claims)) {
      // Extra claims are applied last, so a same-named one replaces sub, iss, iat or exp.
      for (auto& [name, value] : extra->items()) claims[name] = value;
    } else {
      // Invalid claims only warn; the token is still issued with the standard claims.
      warn("Invalid claims JSON: " + extra.error());
    }
  }
  auto token = gen::encode_hs256(
      claims, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  // Wiped before the result is checked, so the key is cleared on success and failure alike.
  OPENSSL_cleanse(key.data(), key.size());
  if (!token) return refuse("Failed to generate JWT: " + token.error());
  // The note goes to standard error, so standard output holds only the token.
  console::errln(console::paint(console::kYellow, "Note:") +
                 " This is a test JWT token. Do not use in production without proper key management.");
  console::outln(*token);
  return {};
}

}  // namespace

Outcome generate(const args::GenerateCommands& a) {
  return std::visit([](const auto& sub) {
    using T = std::decay_t<decltype(sub)>;
    // Any alternative other than password and uuid reaches jwt, so a new alternative of
    // GenerateCommands needs its own branch here.
    if constexpr (std::is_same_v<T, args::GeneratePassword>) return password(sub);
    else if constexpr (std::is_same_v<T, args::GenerateUuid>) return uuids(sub);
    else return jwt(sub);
  }, a);
}

}  // namespace keld::commands
