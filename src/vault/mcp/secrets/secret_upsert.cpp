/*
 * Turns plain secret values into versioned rows of the `secrets` table. seal_secret_writes
 * encrypts every value first. store_secret_writes then hands each sealed write to write_one, which
 * reads the current rows for its project and key. With no row it inserts one; otherwise it copies
 * each old row into `secret_versions` before updating it. Both public calls stop at the first
 * failure and return it as an RpcError.
 */
#include "vault/mcp/secrets/secret_upsert.hpp"

#include <cstdint>
#include <string>

#include "platform/uuid.hpp"
#include "vault/crypto/cipher.hpp"
#include "vault/db/query.hpp"
#include "vault/mcp/frame/access_frame.hpp"

namespace vault::mcp {
namespace {

using Stored = std::vector<std::uint8_t>;
using db::Bound;
using db::DbError;

struct CurrentRow {
  std::string id;
  Stored encrypted_value;
  std::int64_t version = 0;
};

// A random version-4 UUID as the key of a new row; a failure to get one comes back as a DbError,
// so it aborts the write like a failed statement.
std::expected<std::string, DbError> new_id() {
  auto id = platform::random_uuid_v4();
  if (!id) return std::unexpected(DbError{"no random identifier: " + id.error().message()});
  return std::move(*id);
}

// The span points into `bytes` without copying, so the vector must outlive the statement it is
// bound to; each caller here runs that statement while the vector still exists.
Bound blob(const Stored& bytes) { return std::span<const std::uint8_t>(bytes); }

std::expected<std::vector<CurrentRow>, DbError> current_rows(db::Connection& connection,
                                                              const SealedSecretWrite& write) {
  std::vector<CurrentRow> rows;
  // Reads every matching row, not just one; a column that cannot be read as text, bytes or integer
  // ends the scan with that error.
  auto done = db::for_each_row(connection, "SELECT id, encrypted_value, version FROM secrets WHERE project_id = ? AND key_name = ?",
                       {write.project_id, write.key_name}, [&](const db::Row& row) -> std::expected<void, DbError> {
                         auto id = row.text(0);
                         if (!id) return std::unexpected(id.error());
                         auto value = row.bytes(1);
                         if (!value) return std::unexpected(value.error());
                         auto version = row.integer(2);
                         if (!version) return std::unexpected(version.error());
                         rows.push_back({std::move(*id), std::move(*value), *version});
                         return {};
                       });
  if (!done) return std::unexpected(done.error());
  return rows;
}

// Prepares the statement, binds the values in order and runs it; the first step that fails returns
// its error and skips the rest.
std::expected<void, DbError> run(db::Connection& connection, std::string_view sql, std::initializer_list<Bound> values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_all(values); !bound) return bound;
  return statement->run();
}

constexpr std::string_view kUpdate =
    "UPDATE secrets\n"
    "                 SET encrypted_value = ?, secret_type = ?, updated_at = CURRENT_TIMESTAMP, version = version + 1\n"
    "                 WHERE project_id = ? AND key_name = ?";

std::expected<UpsertAction, DbError> write_one(db::Connection& connection, const SealedSecretWrite& write) {
  const Stored& encrypted = write.encrypted_value;
  auto rows = current_rows(connection, write);
  if (!rows) return std::unexpected(rows.error());
  // No row yet: a plain insert with no history, leaving version and timestamps to the table's
  // defaults.
  if (rows->empty()) {
    auto id = new_id();
    if (!id) return std::unexpected(id.error());
    auto inserted = run(connection,
                        "INSERT INTO secrets (id, project_id, key_name, encrypted_value, secret_type) VALUES (?, ?, ?, ?, ?)",
                        {*id, write.project_id, write.key_name, blob(encrypted), write.secret_type});
    if (!inserted) return std::unexpected(inserted.error());
    return UpsertAction::Created;
  }
  // History comes before the update: a row at version 3 is copied with its version-3 value, then
  // becomes version 4 with the new value.
  for (const auto& row : *rows) {
    auto history_id = new_id();
    if (!history_id) return std::unexpected(history_id.error());
    auto copied = run(connection,
                      "INSERT INTO secret_versions (id, secret_id, encrypted_value, version) VALUES (?, ?, ?, ?)",
                      {*history_id, row.id, blob(row.encrypted_value), row.version});
    if (!copied) return std::unexpected(copied.error());
  }
  // One statement updates every matching row, each row's version going up by one from its own
  // value.
  auto updated = run(connection, kUpdate, {blob(encrypted), write.secret_type, write.project_id, write.key_name});
  if (!updated) return std::unexpected(updated.error());
  return UpsertAction::Updated;
}

}  // namespace

// Any action other than Created reads as "updated".
std::string_view action_word(UpsertAction action) {
  return action == UpsertAction::Created ? "created" : "updated";
}

std::expected<std::vector<SealedSecretWrite>, RpcError> seal_secret_writes(const crypto::DataKey& key,
                                                                           std::span<const SecretWrite> writes) {
  std::vector<SealedSecretWrite> sealed;
  sealed.reserve(writes.size());
  for (const auto& write : writes) {
    // The first value that cannot be encrypted returns its code and message and drops what was
    // sealed so far. The sealed write keeps the caller's string views, so the strings behind
    // `writes` must outlive the result.
    auto stored = map_encryption_error(crypto::encrypt_value(write.value, key));
    if (!stored) return std::unexpected(RpcError{stored.error().code, stored.error().message});
    sealed.push_back({write.project_id, write.key_name, write.secret_type, std::move(*stored)});
  }
  return sealed;
}

std::expected<std::vector<UpsertAction>, RpcError> store_secret_writes(db::Connection& connection,
                                                                       std::span<const SealedSecretWrite> writes) {
  std::vector<UpsertAction> actions;
  actions.reserve(writes.size());
  for (const auto& write : writes) {
    auto action = write_one(connection, write);
    // The first failing write ends the loop; writes stored before it are not undone here.
    if (!action) return std::unexpected(database_error(action.error()));
    actions.push_back(*action);
  }
  return actions;
}

}  // namespace vault::mcp
