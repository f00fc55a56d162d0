/*
 * Reads and writes the schema_definitions and schema_versions tables for the schema tools and
 * builds their reply texts. Each lookup by schema id also matches the project, so a schema of
 * another project reads as absent (nullopt), and each reply function turns that into
 * kSchemaNotFound as a normal reply, not an error. Statement failures become an RpcError through
 * db_failure. Failures inside a for_each_row callback travel as a DbError until the outer call
 * converts them. A write runs seal_schema first, which checks the type, encrypts and hashes, and
 * then store_schema, which inserts version 1 or archives the current row and raises its version.
 */
#include "vault/mcp/schemas/schema_store.hpp"

#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "platform/uuid.hpp"
#include "text/unicode.hpp"
#include "text/utc_time.hpp"
#include "vault/crypto/cipher.hpp"
#include "vault/crypto/digest.hpp"
#include "vault/db/query.hpp"
#include "vault/mcp/frame/access_frame.hpp"

namespace vault::mcp {
namespace {

using vault::db::Connection;
using vault::db::DbError;
using vault::db::Row;
using vault::db::Statement;

// Compared against the lowercased input, so "API" is admitted, while store_schema writes the type
// in the caller's own spelling.
constexpr std::array<std::string_view, 4> kSchemaTypes = {"database", "api", "terraform", "json_schema"};

// Reads columns by position (0 id, 1 name, 2 schema_type, 3 version), matching the SELECT order of
// both listing queries; the first column that fails to read ends the row with its DbError.
std::expected<SchemaListing, DbError> read_listing(const Row& row) {
  SchemaListing s;
  auto id = row.text(0);
  if (!id) return std::unexpected(id.error());
  auto name = row.text(1);
  if (!name) return std::unexpected(name.error());
  auto type = row.text(2);
  if (!type) return std::unexpected(type.error());
  auto version = row.integer(3);
  if (!version) return std::unexpected(version.error());
  return SchemaListing{std::move(*id), std::move(*name), std::move(*type), *version};
}

bool is_admitted_type(std::string_view schema_type) {
  // The lowercase copy is used only for the test; the caller's text is not changed.
  const std::string lower = text::to_lower(schema_type);
  for (auto admitted : kSchemaTypes) {
    if (lower == admitted) return true;
  }
  return false;
}

// The id and version of the project's schema of that name, if there is one.
std::expected<std::optional<std::pair<std::string, std::int64_t>>, RpcError> find_schema(Connection& db,
                                                                                          std::string_view project_id,
                                                                                          std::string_view name) {
  // Only the first matching row is taken; the lookup is by project and name, not by id.
  auto lookup = db::first_row(db, "SELECT id, version FROM schema_definitions WHERE project_id = ? AND name = ?",
                         {project_id, name});
  if (!lookup) return db_failure(lookup);
  // No row is success with nullopt, which store_schema takes to mean a new schema.
  if (!*lookup) return std::nullopt;
  const Row row = (*lookup)->row();
  auto id = row.text(0);
  if (!id) return db_failure(id);
  auto version = row.integer(1);
  if (!version) return db_failure(version);
  return std::pair(std::move(*id), *version);
}

// A new row id; a random source that refuses fails the call.
std::expected<std::string, RpcError> new_id_text() {
  auto id = platform::random_uuid_v4();
  // The random source's own message follows the prefix, and the error is an internal one.
  if (!id) return std::unexpected(RpcError{kInternalError, "Random source error: " + id.error().message()});
  return std::move(*id);
}

// The span only borrows the vector, so the vector must outlive the execute call that binds it as a
// blob.
std::span<const std::uint8_t> as_blob(const std::vector<std::uint8_t>& bytes) { return bytes; }

}  // namespace

std::expected<std::vector<SchemaListing>, RpcError> read_schema_listings(Connection& db, std::string_view project_id,
                                                                          const std::optional<std::string>& schema_type) {
  std::vector<SchemaListing> schemas;
  // Collects each row into schemas; returning a DbError stops for_each_row, and that error comes
  // back in read.
  auto keep = [&](const Row& row) -> std::expected<void, DbError> {
    auto listing = read_listing(row);
    if (!listing) return std::unexpected(listing.error());
    schemas.push_back(std::move(*listing));
    return {};
  };
  // Two statements instead of one with an optional filter. With a type, only rows whose stored
  // type equals it are listed; without one, every row of the project is. Both are ordered by name.
  auto read = schema_type ? db::for_each_row(db,
                                     "SELECT id, name, schema_type, version FROM schema_definitions "
                                     "WHERE project_id = ? AND schema_type = ? ORDER BY name",
                                     {project_id, std::string_view(*schema_type)}, keep)
                          : db::for_each_row(db,
                                     "SELECT id, name, schema_type, version FROM schema_definitions "
                                     "WHERE project_id = ? ORDER BY name",
                                     {project_id}, keep);
  if (!read) return db_failure(read);
  return schemas;
}

std::string schemas_list_reply(const std::vector<SchemaListing>& schemas) {
  // An empty result is a success reply, not an error.
  if (schemas.empty()) return "No schemas found in this project.";
  // For two schemas the header reads "Found 2 schemas in project:", followed by one line per
  // schema.
  std::string reply = "Found " + std::to_string(schemas.size()) + " schemas in project:\n";
  for (std::size_t i = 0; i < schemas.size(); ++i) {
    const auto& s = schemas[i];
    // A newline goes before each line except the first, so the reply ends without one; a line
    // reads like "- users (database) v3 [ID: ...]".
    if (i > 0) reply += '\n';
    reply += "- " + s.name + " (" + s.schema_type + ") v" + std::to_string(s.version) + " [ID: " + s.id + "]";
  }
  return reply;
}

std::expected<std::optional<StoredSchema>, RpcError> read_schema(Connection& db, std::string_view project_id,
                                                                 std::string_view schema_id) {
  auto statement = db::first_row(db,
                            "SELECT id, name, schema_type, encrypted_content, version FROM schema_definitions "
                            "WHERE id = ? AND project_id = ?",
                            {schema_id, project_id});
  if (!statement) return db_failure(statement);
  if (!*statement) return std::nullopt;
  const Row row = (*statement)->row();
  auto id = row.text(0);
  if (!id) return db_failure(id);
  auto name = row.text(1);
  if (!name) return db_failure(name);
  auto type = row.text(2);
  if (!type) return db_failure(type);
  // The stored ciphertext is read as raw bytes and stays encrypted until schema_content_reply
  // decrypts it.
  auto stored = row.bytes(3);
  if (!stored) return db_failure(stored);
  auto version = row.integer(4);
  if (!version) return db_failure(version);
  return StoredSchema{std::move(*id), std::move(*name), std::move(*type), std::move(*stored), *version};
}

WorkResult schema_content_reply(const std::optional<StoredSchema>& schema, const vault::crypto::DataKey& key) {
  // An absent schema is a normal reply text, not an RpcError.
  if (!schema) return std::string(kSchemaNotFound);
  // A failed decryption, for example with a different data key, becomes an RpcError through
  // decryption_error.
  auto content = vault::crypto::decrypt_value(schema->encrypted_content, key);
  if (!content) return std::unexpected(decryption_error(content.error()));
  // The header lines, then a "---" line, then the decrypted content unchanged.
  return "Schema: " + schema->name + " (" + schema->schema_type + ")\nVersion: " + std::to_string(schema->version) +
         "\nID: " + schema->id + "\n\n---\n" + *content;
}

std::expected<std::optional<SchemaHash>, RpcError> read_schema_hash(Connection& db, std::string_view project_id,
                                                                    std::string_view schema_id) {
  // Only the stored hash is read, so a drift check never decrypts the stored content.
  auto statement = db::first_row(db, "SELECT name, schema_type, hash FROM schema_definitions WHERE id = ? AND project_id = ?",
                            {schema_id, project_id});
  if (!statement) return db_failure(statement);
  if (!*statement) return std::nullopt;
  const Row row = (*statement)->row();
  auto name = row.text(0);
  if (!name) return db_failure(name);
  auto type = row.text(1);
  if (!type) return db_failure(type);
  auto stored_hash = row.text(2);
  if (!stored_hash) return db_failure(stored_hash);
  return SchemaHash{std::move(*name), std::move(*type), std::move(*stored_hash)};
}

std::string schema_drift_reply(const std::optional<SchemaHash>& stored, std::string_view live_hash) {
  if (!stored) return std::string(kSchemaNotFound);
  const std::string head = "Schema \"" + stored->name + "\" (" + stored->schema_type + ")";
  // Plain string equality: the live hash must have exactly the form sha256_hex gave the stored
  // one, or it counts as drift even when the content is the same.
  if (stored->hash == live_hash) {
    return head + " - NO DRIFT DETECTED\n\nStored and live content match.\nHash: " + stored->hash;
  }
  return head + " - DRIFT DETECTED!\n\nStored hash: " + stored->hash + "\nLive hash:   " + std::string(live_hash) +
         "\n\nThe live content differs from the stored schema. Consider updating the stored schema or reverting "
         "the live changes.";
}

std::string abbreviate_hash(std::string_view hash) {
  // For "0123456789" the head is "012345" and the tail "6789", giving "012345...6789"; for "abc"
  // both are the whole text, giving "abc...abc".
  const std::string_view head = hash.size() < 6 ? hash : hash.substr(0, 6);
  const std::string_view tail = hash.size() < 4 ? hash : hash.substr(hash.size() - 4);
  return text::to_utf8_lossy(head) + "..." + text::to_utf8_lossy(tail);
}

std::expected<std::optional<SchemaHistory>, RpcError> read_schema_history(Connection& db, std::string_view project_id,
                                                                          std::string_view schema_id,
                                                                          std::int64_t limit) {
  // The hash is read with the current row so that its line shows it like the archived ones.
  auto current = db::first_row(db,
                          "SELECT name, schema_type, version, updated_at, hash FROM schema_definitions "
                          "WHERE id = ? AND project_id = ?",
                          {schema_id, project_id});
  if (!current) return db_failure(current);
  // A missing or foreign schema returns before the archive is read, so no versions of it are
  // listed.
  if (!*current) return std::nullopt;
  const Row row = (*current)->row();
  auto name = row.text(0);
  if (!name) return db_failure(name);
  auto type = row.text(1);
  if (!type) return db_failure(type);
  auto version = row.integer(2);
  if (!version) return db_failure(version);
  auto updated_at = row.integer(3);
  if (!updated_at) return db_failure(updated_at);
  auto hash = row.text(4);
  if (!hash) return db_failure(hash);
  // The current line has no description, so schema_history_reply never shows one for it.
  SchemaHistory history{std::move(*name), std::move(*type), {*version, *updated_at, std::nullopt, std::move(*hash)}, {}};

  // Archived rows are looked up by schema_id alone; the project was already matched through the
  // current row above.
  auto read = db::for_each_row(db,
                       "SELECT version, created_at, description, hash FROM schema_versions "
                       "WHERE schema_id = ? ORDER BY version DESC LIMIT ?",
                       {schema_id, limit}, [&](const Row& r) -> std::expected<void, DbError> {
                         auto v = r.integer(0);
                         if (!v) return std::unexpected(v.error());
                         auto created_at = r.integer(1);
                         if (!created_at) return std::unexpected(created_at.error());
                         auto description = r.optional_text(2);
                         if (!description) return std::unexpected(description.error());
                         auto h = r.text(3);
                         if (!h) return std::unexpected(h.error());
                         // Appended in query order, which is by version, highest first.
                         history.archived.push_back({*v, *created_at, std::move(*description), std::move(*h)});
                         return {};
                       });
  if (!read) return db_failure(read);
  return history;
}

std::string schema_history_reply(const std::optional<SchemaHistory>& history) {
  if (!history) return std::string(kSchemaNotFound);
  const SchemaVersionLine& current = history->current;
  // The first line reads like "v3 (current) - <time> [hash: 012345...6789]".
  std::string lines = "v" + std::to_string(current.version) + " (current) - " + text::format_unix_time_utc(current.at) +
                      " [hash: " + abbreviate_hash(current.hash) + "]";
  for (const SchemaVersionLine& archived : history->archived) {
    // Each archived line ends with a space after "]"; the description, when there is one, follows
    // it in parentheses.
    lines += "\nv" + std::to_string(archived.version) + " - " + text::format_unix_time_utc(archived.at) + " [hash: " +
             abbreviate_hash(archived.hash) + "] ";
    // A null description and an empty one both show nothing.
    if (archived.description && !archived.description->empty()) lines += "(" + *archived.description + ")";
  }
  return "Schema: " + history->name + " (" + history->schema_type + ")\n\nVersion History:\n" + lines;
}

std::expected<SealedSchema, RpcError> seal_schema(std::string_view schema_type, std::string_view content,
                                                  const vault::crypto::DataKey& key) {
  // The type is checked before encrypting, so a rejected type such as "sql" costs no encryption.
  if (!is_admitted_type(schema_type)) {
    return std::unexpected(RpcError{kInvalidParams, "Invalid schema type '" + std::string(schema_type) +
                                                         "'. Valid types: database, api, terraform, json_schema"});
  }
  // An encryption failure comes back as an RpcError through map_encryption_error.
  auto encrypted = map_encryption_error(vault::crypto::encrypt_value(content, key));
  if (!encrypted) return std::unexpected(encrypted.error());
  // The hash is of the plain content, not the ciphertext, so a drift check can compare it with the
  // hash of the live text.
  return SealedSchema{std::move(*encrypted), vault::crypto::sha256_hex(content)};
}

std::expected<StoredSchemaWrite, RpcError> store_schema(Connection& db, std::string_view project_id,
                                                        std::string_view name, std::string_view schema_type,
                                                        const SealedSchema& sealed) {
  auto existing = find_schema(db, project_id, name);
  if (!existing) return std::unexpected(existing.error());

  // No schema of this name in the project: insert it at version 1, with created_at and updated_at
  // set to the same Unix-seconds time.
  if (!*existing) {
    auto new_id = new_id_text();
    if (!new_id) return std::unexpected(new_id.error());
    auto insert = db::execute(db,
                           "INSERT INTO schema_definitions (id, project_id, name, schema_type, encrypted_content, "
                           "hash, version, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, "
                           "strftime('%s', 'now'), strftime('%s', 'now'))",
                           {std::string_view(*new_id), project_id, name, schema_type,
                            as_blob(sealed.encrypted_content), std::string_view(sealed.hash)});
    if (!insert) return db_failure(insert);
    return StoredSchemaWrite{std::move(*new_id), "created"};
  }
  auto& [id, version] = **existing;
  // Raising the version would overflow int64, so the write is refused before anything is changed.
  if (version == std::numeric_limits<std::int64_t>::max()) {
    return std::unexpected(database_error(DbError{"schema version " + std::to_string(version) + " cannot be raised"}));
  }
  auto archive_id = new_id_text();
  if (!archive_id) return std::unexpected(archive_id.error());
  // Copies the current row inside the database, so its ciphertext and hash move to the archive
  // without being decrypted. It must run before the UPDATE, or the archive would get the new
  // content.
  auto archive = db::execute(db,
                          "INSERT INTO schema_versions (id, schema_id, version, encrypted_content, hash, created_at) "
                          "SELECT ?, id, version, encrypted_content, hash, strftime('%s', 'now') "
                          "FROM schema_definitions WHERE id = ?",
                          {std::string_view(*archive_id), std::string_view(id)});
  if (!archive) return db_failure(archive);
  // Also replaces schema_type with the one given now; for example, version 3 is archived and the
  // row becomes version 4.
  auto update = db::execute(db,
                         "UPDATE schema_definitions SET encrypted_content = ?, hash = ?, version = ?, "
                         "schema_type = ?, updated_at = strftime('%s', 'now') WHERE id = ?",
                         {as_blob(sealed.encrypted_content), std::string_view(sealed.hash), version + 1, schema_type,
                          std::string_view(id)});
  if (!update) return db_failure(update);
  // The id is moved out of the lookup result, which is not used again.
  return StoredSchemaWrite{std::move(id), "updated"};
}

// Produces, for example, "Schema "users" has been updated successfully." followed by an ID line.
std::string schema_stored_reply(std::string_view name, const StoredSchemaWrite& stored) {
  return "Schema \"" + std::string(name) + "\" has been " + std::string(stored.action) + " successfully.\nID: " +
         stored.id;
}

}  // namespace vault::mcp
