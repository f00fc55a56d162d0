#pragma once
// The versioned write every secret-storing tool shares: a new value for a (project, key) pair,
// the previous value and version kept in `secret_versions`.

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

// Stores every write in one BEGIN IMMEDIATE transaction on `connection`: all of them or none.
// Each value is encrypted first (-32603 "Encryption error: ..." before anything is read). For
// a key that exists, every row the update is about to change is copied to `secret_versions`
// (value still encrypted, with its version) and the rows then get the new value, the new type
// and version + 1; a missing key is inserted with the table's defaults. Because the read, the
// copies and the update share one write transaction, concurrent writers of one key are
// serialised and no version is lost. A failed statement rolls everything back: -32603
// "Database error: <text>". The actions come in the order of the writes.
std::expected<std::vector<UpsertAction>, RpcError> upsert_secrets(db::Connection& connection,
                                                                  const crypto::DataKey& key,
                                                                  std::span<const SecretWrite> writes);

std::expected<UpsertAction, RpcError> upsert_secret(db::Connection& connection, const crypto::DataKey& key,
                                                    const SecretWrite& write);

}  // namespace vault::mcp
