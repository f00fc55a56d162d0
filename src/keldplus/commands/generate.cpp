// keldplus generate password|uuid|api-key|jwt: prints values drawn from the system's random source
// (a jwt is signed with KELDRIS_JWT_SECRET, HS256). A draw that fails is the fatal stop; drawn
// secrets are wiped once printed, and --copy copies nothing.

#include <openssl/crypto.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/generators.hpp"
#include "keldplus/commands/workspace.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/os_error.hpp"
#include "platform/uuid.hpp"
#include "signing/jws.hpp"
#include "text/utf8.hpp"

namespace keldplus::commands {
namespace {

// A random source that fails is a fatal stop carrying the OS error text, unlike the length and
// count checks, which use reported_failure.
std::unexpected<console::Failure> random_failed(const std::error_code& ec) {
  return std::unexpected(console::fatal_stop("Error", platform::os_error_text(ec)));
}

Outcome password(const args::generate::Password& a) {
  // The bound is checked before the cast to size_t, so a length above kMaxGenerated (1,048,576) is
  // refused before random_string reserves any memory.
  if (a.length > kMaxGenerated) return reported_failure("Length must be at most " + std::to_string(kMaxGenerated));
  auto value = random_string(static_cast<std::size_t>(a.length), a.alphanumeric);
  if (!value) return random_failed(value.error());
  console::outln(*value);
  // The printed password's bytes are overwritten with OPENSSL_cleanse so that they do not stay in
  // memory after the string is freed.
  OPENSSL_cleanse(value->data(), value->size());
  if (a.copy) {
    // Nothing here touches the clipboard; saying otherwise would leave the user pasting an old
    // value.
    console::outln();
    console::outln(console::warning_line(kNothingCopied));
  }
  return {};
}

Outcome uuid(const args::generate::Uuid& a) {
  if (a.count > kMaxGenerated) return reported_failure("Count must be at most " + std::to_string(kMaxGenerated));
  std::string out;
  // The ids are collected in `out` and printed once, so a failed draw partway through prints none
  // of them.
  for (std::uint64_t i = 0; i < a.count; ++i) {
    auto id = platform::random_uuid_v4();
    if (!id) return random_failed(id.error());
    if (a.format == "uppercase" || a.format == "upper") {
      // Only the hex letters a to f are changed; digits and hyphens stay, so "3f2a…" becomes
      // "3F2A…".
      for (char& c : *id) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    } else if (a.format == "nohyphen" || a.format == "nohyphens") {
      // Erasing the four hyphens leaves the 32 hex characters.
      std::erase(*id, '-');
    }
    // A newline goes only between ids; outln supplies the final one, and a count of 0 prints an
    // empty line.
    if (i > 0) out += '\n';
    out += *id;
  }
  console::outln(out);
  return {};
}

Outcome api_key(const args::generate::ApiKey& a) {
  if (a.length > kMaxGenerated) return reported_failure("Length must be at most " + std::to_string(kMaxGenerated));
  auto value = random_string(static_cast<std::size_t>(a.length), /*alphanumeric=*/true);
  if (!value) return random_failed(value.error());
  // The prefix is printed before the random part; only the random part is wiped afterwards.
  console::outln(a.prefix + *value);
  OPENSSL_cleanse(value->data(), value->size());
  return {};
}

Outcome jwt(const args::generate::Jwt& a) {
  const std::string_view variable = "KELDRIS_JWT_SECRET";
  auto key = platform::get_env(variable);
  if (!key) {
    return std::unexpected(
        console::fatal_stop("KELDRIS_JWT_SECRET environment variable must be set", "environment variable not found"));
  }
  // A missing variable and one that is not valid UTF-8 both stop fatally under the same headline,
  // with different detail text.
  if (!text::is_valid_utf8(*key)) {
    return std::unexpected(console::fatal_stop("KELDRIS_JWT_SECRET environment variable must be set",
                                               "environment variable was not valid unicode"));
  }

  const std::int64_t iat = platform::unix_now();
  std::int64_t offset = 0;
  std::int64_t exp = 0;
  // For 24 hours the offset is 86400 and exp is iat + 86400; a product or sum that would overflow
  // int64 is reported instead of wrapping.
  if (__builtin_mul_overflow(a.expire_hours, std::int64_t{3600}, &offset) ||
      __builtin_add_overflow(iat, offset, &exp)) {
    return reported_failure("An expiry of " + std::to_string(a.expire_hours) + " hours is out of range");
  }

  // The subject is encoded through nlohmann::json, so quotes and backslashes in it are escaped;
  // the claims are in the order sub, exp, iat, jti.
  const std::string claims = "{\"sub\":" + nlohmann::json(a.subject).dump() + ",\"exp\":" + std::to_string(exp) +
                             ",\"iat\":" + std::to_string(iat) + ",\"jti\":\"" + short_id() + "\"}";
  // The raw bytes of KELDRIS_JWT_SECRET are the HMAC key, with SHA-256, matching the fixed HS256
  // header.
  const std::string token =
      signing::sign_compact(R"({"alg":"HS256","typ":"JWT"})", claims, signing::HashKind::Sha256,
                            {reinterpret_cast<const std::uint8_t*>(key->data()), key->size()});
  // The key is wiped only after signing, since sign_compact still reads it.
  OPENSSL_cleanse(key->data(), key->size());
  // The token stands alone on the first line, followed by a blank line, so it can be taken from
  // the output apart from the summary.
  console::out(token + "\n\n" + console::success_line("Generated JWT token") +
               "\n  Subject: " + terminal_safe(a.subject) +
               "\n  Expires: " + std::to_string(a.expire_hours) + " hours\n  Algorithm: HS256\n");
  return {};
}

}  // namespace

// Each alternative of GenerateAction meets exactly one if constexpr branch, so the lambda returns
// in every instantiation.
Outcome generate(const args::GenerateAction& a) {
  return std::visit(
      [](const auto& action) -> Outcome {
        using T = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<T, args::generate::Password>) return password(action);
        if constexpr (std::is_same_v<T, args::generate::Uuid>) return uuid(action);
        if constexpr (std::is_same_v<T, args::generate::ApiKey>) return api_key(action);
        if constexpr (std::is_same_v<T, args::generate::Jwt>) return jwt(action);
      },
      a);
}

}  // namespace keldplus::commands
