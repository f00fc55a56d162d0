#pragma once
// The versioned write every secret-storing tool shares: a new value for a (project, key) pair,
// the previous value and version kept in `secret_versions`.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "vault/crypto/data_key.hpp"
#include "vault/db/connection.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

enum class UpsertAction { Created, Updated };

// "created" or "updated", as the replies name it.
std::string_view action_word(UpsertAction action);

struct SecretWrite {
  std::string_view project_id;
  std::string_view key_name;
  std::string_view value;  // plain text; stored encrypted under the data key
  std::string_view secret_type;
};

// A write with its value encrypted, ready to store.
struct SealedSecretWrite {
  std::string_view project_id;
  std::string_view key_name;
  std::string_view secret_type;
  std::vector<std::uint8_t> encrypted_value;
};

// Encrypts each value under the data key: -32603 "Encryption error: ..." when one cannot be.
// Needs no vault, so a tool does it before its call's transaction.
std::expected<std::vector<SealedSecretWrite>, RpcError> seal_secret_writes(const crypto::DataKey& key,
                                                                           std::span<const SecretWrite> writes);

// Stores every write on `connection`, inside the caller's write transaction (a tool call's, whose
// savepoint takes back every write when one fails: all of them stay or none). For a key that
// exists, every row the update is about to change is copied to `secret_versions` (value still
// encrypted, with its version) and the rows then get the new value, the new type and version +
// 1; a missing key is inserted with the table's defaults. The read, the copies and the update
// share the caller's write transaction, so concurrent writers of one key run one after the other
// and no version is lost. A failed statement: -32603 "Database error: <text>". The actions come
// in the order of the writes.
std::expected<std::vector<UpsertAction>, RpcError> store_secret_writes(db::Connection& connection,
                                                                       std::span<const SealedSecretWrite> writes);

}  // namespace vault::mcp
