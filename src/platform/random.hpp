#pragma once
// The operating system's cryptographic random source.

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace platform {

// Fills `out` from the kernel's CSPRNG. Fails only when the kernel refuses.
std::error_code random_bytes(std::span<std::byte> out);
std::error_code random_bytes(std::span<std::uint8_t> out);

}  // namespace platform
