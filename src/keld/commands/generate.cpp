#include <chrono>
#include <string>
#include <variant>

#include <openssl/crypto.h>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"
#include "keld/commands/generate.hpp"
#include "text/encoding.hpp"
#include "vault/generator/random_source.hpp"

namespace keld::commands {
namespace {

namespace gen = keld::generate;

// keld generate marks its messages with coloured words rather than the ✗ and ⚠ of other commands.
[[noreturn]] void refuse(std::string_view message) {
  console::errln(console::paint(console::kRed, "Error:") + " " + std::string(message));
  console::exit(1);
}

void warn(std::string_view message) {
  console::errln(console::paint(console::kYellow, "Warning:") + " " + std::string(message));
}

std::int64_t unix_now() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

void password(const args::GeneratePassword& a) {
  if (a.length < gen::kMinPasswordLength) refuse("Password length must be at least 4");
  if (a.length > gen::kMaxPasswordLength) refuse("Password length must be at most 1048576");
  const auto length = static_cast<std::size_t>(a.length);
  vault::generator::BufferedRandom draws;
  std::string value = a.alphanumeric ? gen::random_alphanumeric(length, draws)
                      : a.secure     ? gen::secure_password(length, draws)
                                     : gen::random_from_charset(length, draws);
  if (a.verbose) console::err(gen::password_report(value, a.alphanumeric));
  console::outln(value);
  OPENSSL_cleanse(value.data(), value.size());
}

void uuids(const args::GenerateUuid& a) {
  if (a.count < 1 || a.count > 100) refuse("Count must be between 1 and 100");
  vault::generator::BufferedRandom draws;
  for (std::uint64_t i = 0; i < a.count; ++i) {
    gen::UuidBytes bytes{};
    draws.fill_random_bytes(bytes);
    console::outln(gen::format_uuid(gen::stamp_uuid_v4(bytes), a.format));
  }
}

// The signing key: the given secret's bytes, else a random key that is neither shown nor kept.
std::string signing_key(const args::GenerateJwt& a) {
  if (a.secret) return *a.secret;
  std::array<std::uint8_t, 32> raw{};
  vault::generator::system_random().fill_random_bytes(raw);
  std::string key = text::base64_encode(raw);
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

void jwt(const args::GenerateJwt& a) {
  std::string key = signing_key(a);
  nlohmann::json claims = nlohmann::json::object();
  claims["sub"] = a.subject;
  claims["iss"] = a.issuer;
  claims["iat"] = unix_now();
  auto exp = gen::expiry_after(unix_now(), a.expire_hours);
  if (!exp) console::fatal("Invalid token expiry", exp.error());
  claims["exp"] = *exp;
  if (a.claims) {
    if (auto extra = gen::parse_claims(*a.claims)) {
      for (auto& [name, value] : extra->items()) claims[name] = value;
    } else {
      warn("Invalid claims JSON: " + extra.error());
    }
  }
  auto token = gen::encode_hs256(
      claims, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  OPENSSL_cleanse(key.data(), key.size());
  if (!token) refuse("Failed to generate JWT: " + token.error());
  console::errln(console::paint(console::kYellow, "Note:") +
                 " This is a test JWT token. Do not use in production without proper key management.");
  console::outln(*token);
}

}  // namespace

void run_generate(const args::GenerateCommands& a) {
  std::visit([](const auto& sub) {
    using T = std::decay_t<decltype(sub)>;
    if constexpr (std::is_same_v<T, args::GeneratePassword>) password(sub);
    else if constexpr (std::is_same_v<T, args::GenerateUuid>) uuids(sub);
    else jwt(sub);
  }, a);
}

}  // namespace keld::commands
