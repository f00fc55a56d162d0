/*
 * Puts decrypted secrets into this process's environment. set_secret_variable checks a name and
 * value, then sets them. inject_secret decrypts one stored value and sets it. inject_secrets does
 * the same for many rows, counting successes and listing keys that could not be decrypted.
 */
#include "vault/mcp/shared/secret_environment.hpp"

#include <string>

#include "platform/environment.hpp"
#include "vault/crypto/cipher.hpp"
#include "vault/mcp/frame/errors.hpp"

namespace vault::mcp {

std::expected<void, RpcError> set_secret_variable(std::string_view name, std::string_view value) {
  // The first failing check names the reason; the platform is asked only for a well-formed pair,
  // since '=' would split name from value and a NUL would cut the string short.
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
  if (!reason) return {};
  return std::unexpected(RpcError{
      kInternalError, "Cannot set environment variable \"" + std::string(name) + "\": " + reason});
}

std::expected<void, RpcError> inject_secret(std::string_view name,
                                            std::span<const std::uint8_t> stored,
                                            const crypto::DataKey& data_key) {
  auto plain = crypto::decrypt_value(stored, data_key);
  if (!plain) return std::unexpected(decryption_error(plain.error()));
  return set_secret_variable(name, *plain);
}

std::expected<InjectOutcome, RpcError> inject_secrets(const std::vector<StoredSecretRow>& rows,
                                                      const crypto::DataKey& data_key) {
  InjectOutcome outcome;
  for (const auto& row : rows) {
    // With three rows and the second undecryptable, the outcome holds 2 injected and the second
    // key in failed_keys.
    auto plain = crypto::decrypt_value(row.encrypted_value, data_key);
    if (!plain) {
      outcome.failed_keys.push_back(row.key_name);
      continue;
    }
    // A variable that cannot be set ends the call; variables set before it stay set.
    if (auto set = set_secret_variable(row.key_name, *plain); !set)
      return std::unexpected(set.error());
    ++outcome.injected;
  }
  return outcome;
}

}  // namespace vault::mcp
