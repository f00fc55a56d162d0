#pragma once
// The length of a password that an MCP tool generates: 20 unless the agent asks, and never under
// 8 or over 128 characters, whichever tool generates it.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vault::mcp {

inline constexpr std::uint32_t kDefaultToolPasswordLength = 20;
inline constexpr std::uint32_t kMinToolPasswordLength = 8;
inline constexpr std::uint32_t kMaxToolPasswordLength = 128;

inline std::uint32_t tool_password_length(std::optional<std::uint32_t> asked) {
  return std::clamp(asked.value_or(kDefaultToolPasswordLength), kMinToolPasswordLength, kMaxToolPasswordLength);
}

}  // namespace vault::mcp
