#pragma once
// The vault's content hashes (OpenSSL): SHA-256 for token hashes and schema content hashes.
// HMACs are signing::hmac (signing/hmac.hpp).

#include <string>
#include <string_view>

namespace vault::crypto {

// SHA-256 of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace vault::crypto
