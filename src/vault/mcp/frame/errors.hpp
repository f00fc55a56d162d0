#pragma once
// The failures of the layers below the tools, as a tool call answers them: the one place where a
// database error, a refusal or failure of agent access control, and a cipher's or TOTP's failure
// text become JSON-RPC error objects (protocol/rpc.hpp holds the codes).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/crypto/cipher.hpp"
#include "vault/crypto/totp.hpp"
#include "vault/db/error.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

// -32603 "Database error: <the SQL library's text>".
inline RpcError database_error(const db::DbError& error) { return RpcError{kInternalError, db::database_error_text(error)}; }
template <typename T>
std::unexpected<RpcError> db_failure(const std::expected<T, db::DbError>& failed) {
  return std::unexpected(database_error(failed.error()));
}

// -32603 "Decryption error: <the cipher's text>".
inline RpcError decryption_error(std::string_view text) {
  return RpcError{kInternalError, "Decryption error: " + std::string(text)};
}

// A refusal of agent access control is -32001, a failure -32603; the text is unchanged.
inline RpcError access_error(agent_access::AccessError error) {
  const int code = error.kind == agent_access::AccessError::Kind::Refused ? kAccessDenied : kInternalError;
  return RpcError{code, std::move(error.message)};
}

// encrypt_value's result with its failure as -32603 "Encryption error: <text>".
std::expected<std::vector<std::uint8_t>, RpcError> map_encryption_error(crypto::EncryptResult result);

// generate_totp_code's result with its failure as -32603 "TOTP generation error: <text>".
std::expected<std::string, RpcError> map_totp_error(crypto::TotpResult result);

}  // namespace vault::mcp
