#pragma once
// Random texts for generate and the password commands, drawn from the operating system's random
// source.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace keldplus::commands {

inline constexpr std::string_view kAlphanumericAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*-_+=";

// The largest length or count the generators accept.
inline constexpr std::uint64_t kMaxGenerated = 1'048'576;

// `length` characters, each drawn uniformly (by rejection) from the alphanumeric or the password
// alphabet. Fails only when the random source refuses.
std::expected<std::string, std::error_code> random_string(std::size_t length, bool alphanumeric);

}  // namespace keldplus::commands
