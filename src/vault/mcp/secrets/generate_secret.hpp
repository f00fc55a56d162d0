#pragma once
// The generation step of generate_and_store_secret: the generator chosen by its type word, the
// value to store, its secret type and the summary line of the reply (which never holds it).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vault/mcp/secrets/secret_requests.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

struct GeneratedForStore {
  std::string value;
  std::string_view secret_type;  // "generated_password", ..., "jwt_token"
  std::string summary;           // the reply's second line
  std::optional<std::string> signing_secret;  // the secret that signed a JWT
};

inline constexpr std::string_view kInvalidGeneratorType =
    "Invalid generator_type. Use: password, passphrase, pin, hex, base64, uuid, jwt";

// The type word trimmed of Unicode white space, A-Z lowered (nothing else changed).
std::string normalise_generator_type(std::string_view generator_type);

// Runs the generator of a normalised type word with the request's inputs for it (the others are
// ignored). An unknown word, or a generator refusing its input, is -32602 with the generator's
// own text.
std::expected<GeneratedForStore, RpcError> generate_for_store(std::string_view type,
                                                              const GenerateAndStoreSecretRequest& inputs);

}  // namespace vault::mcp
