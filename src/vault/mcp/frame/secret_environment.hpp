#pragma once
// Putting a decrypted secret into the server process's own environment.

#include <expected>
#include <string_view>

#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

// Sets the variable `name` to `value` through the process-wide environment lock. A name that is
// empty or holds '=' or NUL, or a value holding NUL, cannot be set: -32603 with a message that
// names the variable and never shows the value.
std::expected<void, RpcError> set_secret_variable(std::string_view name, std::string_view value);

}  // namespace vault::mcp
