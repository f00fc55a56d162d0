#pragma once
// Random identifiers for new database rows.

#include <expected>
#include <string>
#include <system_error>

namespace platform {

// A version 4 UUID from the kernel's CSPRNG (RFC 4122 variant), as 36 lower-case characters in
// the 8-4-4-4-12 pattern. Fails only when the random source refuses.
std::expected<std::string, std::error_code> random_uuid_v4();

}  // namespace platform
