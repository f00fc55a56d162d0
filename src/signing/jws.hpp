#pragma once
// The compact serialisation of a JSON Web Signature signed with an HMAC (RFC 7515; HS256,
// HS384 and HS512 of RFC 7518), as test tokens use it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "signing/hmac.hpp"

namespace signing {

// The base64url of `header` and of `payload` (JSON texts), joined by a dot, then a dot and the
// base64url of their HMAC under `hash` and `key`. No padding anywhere.
std::string sign_compact(std::string_view header, std::string_view payload, HashKind hash,
                         std::span<const std::uint8_t> key);

}  // namespace signing
