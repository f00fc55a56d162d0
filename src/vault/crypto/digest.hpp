#pragma once
// The vault's content hashes: SHA-256 for token hashes and schema content hashes, the one
// digest of signing/digest.hpp. HMACs are signing::hmac (signing/hmac.hpp).

#include <string>
#include <string_view>

#include "signing/digest.hpp"

namespace vault::crypto {

// SHA-256 of `data` as 64 lower-case hexadecimal digits.
inline std::string sha256_hex(std::string_view data) { return signing::sha256_hex(data); }

}  // namespace vault::crypto
