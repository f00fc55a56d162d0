#pragma once
// The schema tools' own work on the two schema tables: for each tool, the statements it runs in
// its call's transaction, and the reply made of what they read once that has committed
// (decrypting, the drift comparison and the texts need no vault).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/crypto/data_key.hpp"
#include "vault/db/connection.hpp"
#include "vault/mcp/frame/access_frame.hpp"

namespace vault::mcp {

inline constexpr std::string_view kSchemaNotFound = "Schema not found.";
inline constexpr std::int64_t kDefaultVersionLimit = 20;

// --- schemas_list -------------------------------------------------------------------------------

struct SchemaListing {
  std::string id;
  std::string name;
  std::string schema_type;
  std::int64_t version = 0;
};
// The project's schemas by name, optionally only those of one stored type.
std::expected<std::vector<SchemaListing>, RpcError> read_schema_listings(vault::db::Connection& db,
                                                                          std::string_view project_id,
                                                                          const std::optional<std::string>& schema_type);
std::string schemas_list_reply(const std::vector<SchemaListing>& schemas);

// --- schemas_get ---------------------------------------------------------------------------------

struct StoredSchema {
  std::string id;
  std::string name;
  std::string schema_type;
  std::vector<std::uint8_t> encrypted_content;
  std::int64_t version = 0;
};
// The project's schema of that id as stored; nothing when there is none.
std::expected<std::optional<StoredSchema>, RpcError> read_schema(vault::db::Connection& db, std::string_view project_id,
                                                                 std::string_view schema_id);
// Its current content, decrypted, or "Schema not found.".
WorkResult schema_content_reply(const std::optional<StoredSchema>& schema, const vault::crypto::DataKey& key);

// --- schemas_check_drift -------------------------------------------------------------------------

struct SchemaHash {
  std::string name;
  std::string schema_type;
  std::string hash;
};
std::expected<std::optional<SchemaHash>, RpcError> read_schema_hash(vault::db::Connection& db,
                                                                    std::string_view project_id,
                                                                    std::string_view schema_id);
// The stored hash against `live_hash`, the SHA-256 of the live content.
std::string schema_drift_reply(const std::optional<SchemaHash>& stored, std::string_view live_hash);

// --- schemas_get_versions ------------------------------------------------------------------------

struct SchemaVersionLine {
  std::int64_t version = 0;
  std::int64_t at = 0;  // the current row's updated_at, an archived row's created_at
  std::optional<std::string> description;
  std::string hash;
};
struct SchemaHistory {
  std::string name;
  std::string schema_type;
  SchemaVersionLine current;
  std::vector<SchemaVersionLine> archived;  // newest first
};
// The current version and up to `limit` archived ones, newest first (a negative limit reads every
// one); nothing when the schema is not the project's.
std::expected<std::optional<SchemaHistory>, RpcError> read_schema_history(vault::db::Connection& db,
                                                                          std::string_view project_id,
                                                                          std::string_view schema_id,
                                                                          std::int64_t limit);
std::string schema_history_reply(const std::optional<SchemaHistory>& history);

// --- schemas_create ------------------------------------------------------------------------------

// A schema's content ready to store: encrypted, with the hash of its plain text.
struct SealedSchema {
  std::vector<std::uint8_t> encrypted_content;
  std::string hash;
};
// -32602 for a type other than the four admitted ones (in any case), -32603 "Encryption error:
// ..."; needs no vault, so a tool does it before its call's transaction.
std::expected<SealedSchema, RpcError> seal_schema(std::string_view schema_type, std::string_view content,
                                                  const vault::crypto::DataKey& key);

struct StoredSchemaWrite {
  std::string id;
  std::string_view action;  // "created" or "updated"
};
// A new schema at version 1, or the current version archived and replaced by the next one, inside
// the caller's write transaction (a tool call's, whose savepoint takes back both writes when one
// fails): two overlapping calls for one name never make two schemas or reuse a version number.
std::expected<StoredSchemaWrite, RpcError> store_schema(vault::db::Connection& db, std::string_view project_id,
                                                        std::string_view name, std::string_view schema_type,
                                                        const SealedSchema& sealed);
std::string schema_stored_reply(std::string_view name, const StoredSchemaWrite& stored);

// The hash as a history line shows it: its first six and last four bytes around "...", each the
// whole hash when it is shorter. A cut through a character shows U+FFFD in its place.
std::string abbreviate_hash(std::string_view hash);

}  // namespace vault::mcp
