#pragma once
// Six-digit TOTP codes (RFC 6238 with HMAC-SHA1) from a base32 seed and a time-step counter.
// The caller owns the clock: counter = Unix seconds / 30.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>


namespace vault::crypto {

using TotpResult = std::expected<std::string, std::string>;

// The seed may be in lower case, grouped by blanks (any Unicode white space) or hyphens and
// padded with "=". A seed that normalises to nothing is the empty key, not an error.
TotpResult generate_totp_code(std::string_view seed, std::uint64_t counter);

// True when the clean-up of `seed` leaves nothing (only white space, "-" and "="): such a seed
// names no key, and callers treat it as no seed at all.
bool totp_seed_is_blank(std::string_view seed);

}  // namespace vault::crypto
