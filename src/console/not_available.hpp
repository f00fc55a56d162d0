#pragma once

#include <string_view>

#include "console/output.hpp"

namespace console {

// For a command whose handler has not landed yet: "✗ The '<word>' command is not available
// yet." on standard error and status 1.
Failure not_available_yet(std::string_view command_word);

}  // namespace console
