/*
 * Writes secrets into the `secrets` table, keyed by project and key name, keeping earlier values
 * in `secret_versions`. `upsert_secrets` encrypts every value first, then opens one immediate
 * transaction. For each write it inserts a new row, or copies each current row into history and
 * updates it. It commits only after every write succeeds. Any database failure becomes a "Database
 * error: ..." internal error, and the function returns before commit.
 */
#include "vault/mcp/secret_upsert.hpp"

#include <cstdint>
#include <string>

#include "vault/crypto/cipher.hpp"
#include "vault/db/transaction.hpp"
#include "vault/generator/uuid.hpp"

namespace vault::mcp {
namespace {

using Stored = std::vector<std::uint8_t>;
using db::Bound;
using db::DbError;

// One existing row for a project and key: its id, its ciphertext and its version number. These are
// what get copied into history before an update.
struct CurrentRow {
  std::string id;
  Stored encrypted_value;
  std::int64_t version = 0;
};

// Binds a ciphertext as a byte span rather than as text.
Bound blob(const Stored& bytes) { return std::span<const std::uint8_t>(bytes); }

// Collects every row matching the write's project and key. It steps until `step()` yields false.
// The first prepare, bind, step or column error ends the read with that error. No count is
// assumed, so zero, one or several rows are all handled.
std::expected<std::vector<CurrentRow>, DbError> current_rows(db::Connection& connection, const SecretWrite& write) {
  auto select = connection.prepare("SELECT id, encrypted_value, version FROM secrets WHERE project_id = ? AND key_name = ?");
  if (!select) return std::unexpected(select.error());
  if (auto bound = select->bind_all({write.project_id, write.key_name}); !bound) return std::unexpected(bound.error());
  std::vector<CurrentRow> rows;
  for (;;) {
    auto stepped = select->step();
    if (!stepped) return std::unexpected(stepped.error());
    if (!*stepped) return rows;
    const auto row = select->row();
    auto id = row.text(0);
    if (!id) return std::unexpected(id.error());
    auto value = row.bytes(1);
    if (!value) return std::unexpected(value.error());
    auto version = row.integer(2);
    if (!version) return std::unexpected(version.error());
    rows.push_back({std::move(*id), std::move(*value), *version});
  }
}

// Prepares, binds and runs one statement that returns no rows. The first failing stage's error is
// returned.
std::expected<void, DbError> run(db::Connection& connection, std::string_view sql, std::initializer_list<Bound> values) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  // `bound` already has the type `expected<void, DbError>`, so it is returned as it is.
  if (auto bound = statement->bind_all(values); !bound) return bound;
  return statement->run();
}

// Updates every row matching the project and key, raising each version by one. For example, a row
// at version 3 becomes version 4 with the new ciphertext and type.
constexpr std::string_view kUpdate =
    "UPDATE secrets\n"
    "                 SET encrypted_value = ?, secret_type = ?, updated_at = CURRENT_TIMESTAMP, version = version + 1\n"
    "                 WHERE project_id = ? AND key_name = ?";

// Chooses between insert and update from the rows read first inside the same transaction, and
// reports which one it did.
std::expected<UpsertAction, DbError> write_one(db::Connection& connection, const SecretWrite& write,
                                               const Stored& encrypted) {
  auto rows = current_rows(connection, write);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) {
    // A new secret gets a fresh random UUID as its id. The insert does not set a version column.
    const std::string id = generator::generate_uuid_v4();
    auto inserted = run(connection,
                        "INSERT INTO secrets (id, project_id, key_name, encrypted_value, secret_type) VALUES (?, ?, ?, ?, ?)",
                        {id, write.project_id, write.key_name, blob(encrypted), write.secret_type});
    if (!inserted) return std::unexpected(inserted.error());
    return UpsertAction::Created;
  }
  // Each current row's old ciphertext and version go into `secret_versions` under that row's id
  // before the update overwrites them. Updating version 3 therefore leaves a history row at
  // version 3.
  for (const auto& row : *rows) {
    const std::string history_id = generator::generate_uuid_v4();
    auto copied = run(connection,
                      "INSERT INTO secret_versions (id, secret_id, encrypted_value, version) VALUES (?, ?, ?, ?)",
                      {history_id, row.id, blob(row.encrypted_value), row.version});
    if (!copied) return std::unexpected(copied.error());
  }
  auto updated = run(connection, kUpdate, {blob(encrypted), write.secret_type, write.project_id, write.key_name});
  if (!updated) return std::unexpected(updated.error());
  return UpsertAction::Updated;
}

}  // namespace

// Any action other than `Created` reads as "updated".
std::string_view action_word(UpsertAction action) {
  return action == UpsertAction::Created ? "created" : "updated";
}

RpcError database_error(const db::DbError& error) { return RpcError{kInternalError, "Database error: " + error.message}; }

// Returns one action per write, in input order. If any write fails, there is no partial result.
std::expected<std::vector<UpsertAction>, RpcError> upsert_secrets(db::Connection& connection,
                                                                  const crypto::DataKey& key,
                                                                  std::span<const SecretWrite> writes) {
  std::vector<Stored> encrypted;
  encrypted.reserve(writes.size());
  // All values are encrypted before the transaction begins, so an encryption failure never opens
  // it. With two writes where the second fails to encrypt, nothing reaches the database.
  for (const auto& write : writes) {
    auto stored = crypto::map_encryption_error(crypto::encrypt_value(write.value, key));
    // Rebuilds the error from the mapped error's code and message.
    if (!stored) return std::unexpected(RpcError{stored.error().code, stored.error().message});
    encrypted.push_back(std::move(*stored));
  }

  // An immediate transaction is opened, so the row reads and the writes that depend on them happen
  // under one write transaction.
  auto transaction = db::ImmediateTransaction::begin(connection);
  if (!transaction) return std::unexpected(database_error(transaction.error()));
  std::vector<UpsertAction> actions;
  actions.reserve(writes.size());
  // `encrypted[i]` was built from `writes[i]` in the loop above, so the index pairs each write
  // with its own ciphertext.
  for (std::size_t i = 0; i < writes.size(); ++i) {
    auto action = write_one(connection, writes[i], encrypted[i]);
    if (!action) return std::unexpected(database_error(action.error()));
    actions.push_back(*action);
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(database_error(committed.error()));
  return actions;
}

// Runs the batch path with a one-element span. On success that yields exactly one action, so
// `front()` always has an element.
std::expected<UpsertAction, RpcError> upsert_secret(db::Connection& connection, const crypto::DataKey& key,
                                                    const SecretWrite& write) {
  auto actions = upsert_secrets(connection, key, std::span<const SecretWrite>(&write, 1));
  if (!actions) return std::unexpected(actions.error());
  return actions->front();
}

}  // namespace vault::mcp
