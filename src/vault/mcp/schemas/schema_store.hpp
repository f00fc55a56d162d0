#pragma once
// The schema tools' own work on the two schema tables: the statements, the drift comparison and
// the reply texts. Each function runs on one borrowed connection once the caller's access checks
// and pool (and, where named, data-key) tests have passed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vault/crypto/data_key.hpp"
#include "vault/db/connection.hpp"
#include "vault/mcp/frame/access_frame.hpp"

namespace vault::mcp {

inline constexpr std::string_view kSchemaNotFound = "Schema not found.";
inline constexpr std::int64_t kDefaultVersionLimit = 20;

// schemas_list: the project's schemas by name, optionally only those of one stored type.
WorkResult list_schemas(vault::db::Connection& db, std::string_view project_id,
                        const std::optional<std::string>& schema_type);

// schemas_get: the current content of one schema, decrypted.
WorkResult get_schema(vault::db::Connection& db, std::string_view project_id, std::string_view schema_id,
                      const vault::crypto::DataKey& key);

// schemas_check_drift: the stored hash against the SHA-256 of `live_content`.
WorkResult check_schema_drift(vault::db::Connection& db, std::string_view project_id, std::string_view schema_id,
                              std::string_view live_content);

// schemas_get_versions: the current version and up to `limit` archived ones, newest first
// (a negative limit lists every one).
WorkResult schema_versions(vault::db::Connection& db, std::string_view project_id, std::string_view schema_id,
                           std::int64_t limit);

// schemas_create: a new schema at version 1, or the current version archived and replaced by the
// next one. The lookup, the archive copy and the write run in one immediate transaction, so two
// overlapping calls for one name never make two schemas or reuse a version number.
WorkResult create_schema(vault::db::Connection& db, std::string_view project_id, std::string_view name,
                         std::string_view schema_type, std::string_view content, const vault::crypto::DataKey& key);

// The hash as a history line shows it: its first six and last four bytes around "...", each the
// whole hash when it is shorter. A cut through a character shows U+FFFD in its place.
std::string abbreviate_hash(std::string_view hash);

}  // namespace vault::mcp
