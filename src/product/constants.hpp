#pragma once
// Facts about the product that both programs and the vault library share.

#include <string_view>

namespace product {

// The command word shown in the version line and in help examples of both programs.
inline constexpr std::string_view kCommandWord = "keld";
inline constexpr std::string_view kVersion = "2.2.0";

// Every agent token begins with this prefix.
inline constexpr std::string_view kAgentTokenPrefix = "kldr_agt_";

// The desktop application's own folder inside the per-user application-data folder.
inline constexpr std::string_view kAppFolderName = "com.keldris.app";

// The environment variable that carries an agent token.
inline constexpr std::string_view kTokenVariable = "KELDRIS_TOKEN";

}  // namespace product
