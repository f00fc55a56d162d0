#pragma once
// Putting decrypted secrets into the server process's own environment, where secrets_get,
// env_inject and get_credential deliver what they read instead of their replies. Each value is
// decrypted here, after the call's transaction, and set through the process-wide environment
// lock; a message never shows a value.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/crypto/data_key.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

// Sets the variable `name` to `value`. A name that is empty or holds '=' or NUL, or a value
// holding NUL, cannot be set: -32603 with a message that names the variable.
std::expected<void, RpcError> set_secret_variable(std::string_view name, std::string_view value);

// Decrypts a stored value and sets it as the variable `name`. Decryption: -32603 "Decryption
// error: <text>", nothing set.
std::expected<void, RpcError> inject_secret(std::string_view name,
                                            std::span<const std::uint8_t> stored,
                                            const crypto::DataKey& data_key);

// A secret as the vault stores it: the variable's name and its encrypted value.
struct StoredSecretRow {
  std::string key_name;
  std::vector<std::uint8_t> encrypted_value;
};

struct InjectOutcome {
  std::int32_t injected = 0;
  std::vector<std::string> failed_keys;  // values that did not decrypt, in row order
};
// Sets every row's variable in row order; a row that does not decrypt is skipped and named. A
// variable the platform refuses ends the loop with its error; the ones set before stay set.
std::expected<InjectOutcome, RpcError> inject_secrets(const std::vector<StoredSecretRow>& rows,
                                                      const crypto::DataKey& data_key);

}  // namespace vault::mcp
