/*
 * Turns a failed encryption or TOTP generation into a -32603 RpcError whose message prefixes the
 * library's own text; a success is moved through unchanged.
 */
#include "vault/mcp/frame/errors.hpp"

namespace vault::mcp {

std::expected<std::vector<std::uint8_t>, RpcError> map_encryption_error(crypto::EncryptResult result) {
  if (!result) return std::unexpected(RpcError{kInternalError, "Encryption error: " + result.error()});
  return std::move(*result);
}

std::expected<std::string, RpcError> map_totp_error(crypto::TotpResult result) {
  if (!result) return std::unexpected(RpcError{kInternalError, "TOTP generation error: " + result.error()});
  return std::move(*result);
}

}  // namespace vault::mcp
