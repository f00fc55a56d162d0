/*
 * Checks a variable's name and value before the platform's setter sees them, and turns the first
 * failed check into a -32603 error that quotes the name but never the value.
 */
#include "vault/mcp/frame/secret_environment.hpp"

#include <string>

#include "platform/environment.hpp"

namespace vault::mcp {

std::expected<void, RpcError> set_secret_variable(std::string_view name, std::string_view value) {
  const char* reason = nullptr;
  if (name.empty()) {
    reason = "its name is empty";
  } else if (name.find('=') != std::string_view::npos) {
    reason = "its name holds '='";
  } else if (name.find('\0') != std::string_view::npos) {
    reason = "its name holds a NUL character";
  } else if (value.find('\0') != std::string_view::npos) {
    reason = "its value holds a NUL character";
  } else if (!platform::set_env(name, value)) {
    reason = "the platform refused it";
  }
  // The checks stop at the first failure, so a name holding both '=' and NUL is reported for the
  // '='.
  if (!reason) return {};
  return std::unexpected(RpcError{kInternalError,
                                   "Cannot set environment variable \"" + std::string(name) + "\": " + reason});
}

}  // namespace vault::mcp
