#pragma once
// What the schema and password-vault tools hand back from their own work, once the access checks
// and the server-state tests have passed: the reply text, or an error object.

#include <expected>
#include <string>
#include <string_view>

#include "vault/crypto/rpc_error.hpp"
#include "vault/db/error.hpp"

namespace vault::mcp {

inline constexpr int kInvalidParams = -32602;

using WorkError = vault::crypto::RpcErrorInfo;
using WorkResult = std::expected<std::string, WorkError>;

inline WorkError database_error(const vault::db::DbError& error) {
  return WorkError{vault::crypto::kRpcInternalError, "Database error: " + error.message};
}

inline WorkError decryption_error(std::string_view text) {
  return WorkError{vault::crypto::kRpcInternalError, "Decryption error: " + std::string(text)};
}

}  // namespace vault::mcp
