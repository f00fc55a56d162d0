/*
 * Builds a compact JWS. The header and payload are base64url-encoded and joined by a dot, that
 * text is MACed, and the MAC's base64url follows a second dot.
 */
#include "signing/jws.hpp"

#include "text/encoding.hpp"

namespace signing {
namespace {

std::string base64url(std::string_view s) {
  return text::base64url_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

}  // namespace

std::string sign_compact(std::string_view header, std::string_view payload, HashKind hash,
                         std::span<const std::uint8_t> key) {
  std::string token = base64url(header) + "." + base64url(payload);
  const auto mac = hmac(hash, key, {reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
  return token + "." + text::base64url_encode(mac);
}

}  // namespace signing
