#pragma once
// What the schema and password-vault tools hand back from their own work, once the access checks
// and the server-state tests have passed: the reply text, or an error object.

#include <expected>
#include <string>
#include <string_view>

#include "vault/mcp/rpc.hpp"
#include "vault/mcp/tool_errors.hpp"

namespace vault::mcp {

using WorkError = RpcError;
using WorkResult = std::expected<std::string, WorkError>;

inline WorkError decryption_error(std::string_view text) {
  return WorkError{kInternalError, "Decryption error: " + std::string(text)};
}

}  // namespace vault::mcp
