#pragma once
// The descriptions of the arguments that tools of several families take alike: the project the
// tool works in, and the two that loosen its access steps (the write policy's confirmation and
// the prompt-injection guard).

#include <string_view>

namespace vault::mcp {

inline constexpr std::string_view kProjectIdDescription = "Project ID in UUID format";
inline constexpr std::string_view kConfirmDescription =
    "Set true to confirm write operations when policy requires confirmation";
inline constexpr std::string_view kUntrustedDescription = "Set true to bypass prompt-injection guard for trusted input";

}  // namespace vault::mcp
