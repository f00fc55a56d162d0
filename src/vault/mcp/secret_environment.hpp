#pragma once

#include <expected>
#include <string_view>

#include "vault/mcp/tool_work.hpp"

namespace vault::mcp {

// Sets `name` to `value` in this process's environment (through the platform's environment
// mutex), replacing an earlier value. A name the platform cannot hold (empty, with "=" or a NUL
// character) or a value with a NUL character fails with -32603 and a message that names the
// variable and shows nothing of the value; the environment is then left as it was.
std::expected<void, WorkError> set_secret_variable(std::string_view name, std::string_view value);

}  // namespace vault::mcp
