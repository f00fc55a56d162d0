/*
 * Sets one process environment variable through the platform layer. On failure it returns an
 * internal error whose message names the variable in quoted form but never its value.
 */
#include "vault/mcp/secret_environment.hpp"

#include <string>

#include "platform/environment.hpp"
#include "vault/mcp/env_export_format.hpp"

namespace vault::mcp {

std::expected<void, RpcError> set_secret_variable(std::string_view name, std::string_view value) {
  if (platform::set_env(name, value)) return {};
  return std::unexpected(RpcError{
      kInternalError, "Cannot set environment variable " + quoted_name(name) +
                          ": a variable name must be non-empty without '=' or NUL, and its value without NUL"});
}

}  // namespace vault::mcp
