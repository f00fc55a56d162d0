#pragma once
// Content hashes (OpenSSL): SHA-256, below both programs, for token hashes, schema content
// hashes and the record of what a hook install backed up.

#include <string>
#include <string_view>

namespace signing {

// SHA-256 of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace signing
