// The test tokens of keld generate jwt: the custom claims read as a JSON object, the expiry
// checked against the span of instants a claim may name, and the HS256 compact form signed with
// the given or a random key.

#include <exception>
#include <limits>

#include "app_link/json_reader.hpp"
#include "keld/commands/generate.hpp"
#include "signing/jws.hpp"
#include "text/utc_time.hpp"

namespace keld::generate {
namespace {

constexpr std::string_view kHeader = R"({"typ":"JWT","alg":"HS256"})";

// The range of instants a token's time claims may name.
constexpr std::int64_t kEarliestSecond = text::days_from_civil(-262144, 1, 1) * 86400;
constexpr std::int64_t kLatestSecond = text::days_from_civil(262143, 12, 31) * 86400 + 86399;
constexpr std::int64_t kMaxOffsetSeconds = 9'223'372'036'854'775;

// nlohmann prefixes its messages with an internal identifier that means nothing to a user.
std::string reader_message(const std::exception& e) {
  std::string_view m = e.what();
  if (m.starts_with("[json.exception.")) {
    if (auto close = m.find("] "); close != std::string_view::npos) m.remove_prefix(close + 2);
  }
  return std::string(m);
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_claims(std::string_view text) {
  // Deeper documents are refused (writing them back out recurses once per level), as is a
  // byte-order mark, which is not white space.
  auto document = app_link::parse_json(text);
  if (!document) return std::unexpected(document.error().text());
  if (!document->value.is_object()) {
    return std::unexpected(std::string("expected a JSON object, found ") + document->value.type_name());
  }
  return std::move(document->value);
}

std::expected<std::int64_t, std::string> expiry_after(std::int64_t now, std::int64_t hours) {
  if (hours > kMaxOffsetSeconds / 3600 || hours < -(kMaxOffsetSeconds / 3600)) {
    return std::unexpected("an expiry of " + std::to_string(hours) +
                           " hours is beyond the supported time span");
  }
  const std::int64_t exp = now + hours * 3600;
  if (exp < kEarliestSecond || exp > kLatestSecond) {
    return std::unexpected("an expiry of " + std::to_string(hours) +
                           " hours lies outside the supported calendar years");
  }
  return exp;
}

std::expected<std::string, std::string> encode_hs256(const nlohmann::json& claims,
                                                     std::span<const std::uint8_t> key) {
  std::string payload;
  try {
    payload = claims.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(reader_message(e));
  }
  // The signing takes the key's length as an int.
  if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected("signing key too long");
  }
  return signing::sign_compact(kHeader, payload, signing::HashKind::Sha256, key);
}

}  // namespace keld::generate
