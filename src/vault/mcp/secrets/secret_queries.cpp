/*
 * Runs the read-only SQL of the secret, project and status tools on a connection the caller owns.
 * The single-row lookups prepare, bind and step a statement themselves. The list reads hand a
 * per-row callback to db::for_each_row, and that callback appends into a local vector. Where the
 * result type carries an RpcError, each DbError from prepare, bind, step or a column read becomes
 * one through database_error. The two status helpers instead fold every failure into false or an
 * empty optional, so a report can still be built.
 */
#include "vault/mcp/secrets/secret_queries.hpp"

#include "vault/db/query.hpp"
#include "vault/mcp/frame/access_frame.hpp"

namespace vault::mcp {
namespace {

using db::DbError;

// Lifts a column read's DbError into an RpcError so find_secret_value can return it directly; a
// value is moved through unchanged.
template <typename T>
std::expected<T, RpcError> or_database_error(std::expected<T, DbError> result) {
  if (!result) return std::unexpected(database_error(result.error()));
  return std::move(*result);
}

}  // namespace

std::expected<std::optional<StoredValue>, RpcError> find_secret_value(db::Connection& connection,
                                                                      std::string_view project_id,
                                                                      std::string_view key) {
  // Only the first row stepped is read; any further rows for the same project and key are left
  // unread.
  auto statement = connection.prepare("SELECT encrypted_value FROM secrets WHERE project_id = ? AND key_name = ?");
  if (!statement) return std::unexpected(database_error(statement.error()));
  if (auto bound = statement->bind_all({project_id, key}); !bound) return std::unexpected(database_error(bound.error()));
  auto stepped = statement->step();
  if (!stepped) return std::unexpected(database_error(stepped.error()));
  // A step that yields no row means the key is absent, which is an empty optional rather than an
  // error, so the tool can answer not found.
  if (!*stepped) return std::optional<StoredValue>();
  auto value = or_database_error(statement->row().bytes(0));
  if (!value) return std::unexpected(value.error());
  return std::optional<StoredValue>(std::move(*value));
}

std::expected<SecretListRows, RpcError> list_secret_keys(db::Connection& connection, std::string_view project_id) {
  SecretListRows rows;
  // Rows arrive sorted by key name; a NULL secret_type reads as an empty optional and is listed
  // without a type.
  auto done = db::for_each_row(connection, "SELECT key_name, secret_type FROM secrets WHERE project_id = ? ORDER BY key_name",
                       {project_id}, [&](const db::Row& row) -> std::expected<void, DbError> {
                         auto key = row.text(0);
                         if (!key) return std::unexpected(key.error());
                         auto type = row.optional_text(1);
                         if (!type) return std::unexpected(type.error());
                         rows.emplace_back(std::move(*key), std::move(*type));
                         return {};
                       });
  // Whether the failure came from the query or from a column read in the callback, it surfaces
  // here as one database error and the rows gathered so far are discarded.
  if (!done) return std::unexpected(database_error(done.error()));
  return rows;
}

std::expected<std::vector<StoredSecretRow>, RpcError> project_secrets(db::Connection& connection,
                                                                      std::string_view project_id, RowOrder order) {
  // The two texts differ only in the ORDER BY: AsStored leaves row order to the database, as
  // env_inject asks, while ByKeyName sorts for env_export.
  const std::string_view sql = order == RowOrder::ByKeyName
                                   ? "SELECT key_name, encrypted_value FROM secrets WHERE project_id = ? ORDER BY key_name"
                                   : "SELECT key_name, encrypted_value FROM secrets WHERE project_id = ?";
  std::vector<StoredSecretRow> rows;
  auto done = db::for_each_row(connection, sql, {project_id}, [&](const db::Row& row) -> std::expected<void, DbError> {
    auto key = row.text(0);
    if (!key) return std::unexpected(key.error());
    auto value = row.bytes(1);
    if (!value) return std::unexpected(value.error());
    rows.push_back({std::move(*key), std::move(*value)});
    return {};
  });
  if (!done) return std::unexpected(database_error(done.error()));
  return rows;
}

std::expected<ProjectRows, RpcError> projects_by_name(db::Connection& connection) {
  ProjectRows rows;
  auto done = db::for_each_row(connection, "SELECT id, name FROM projects ORDER BY name", {},
                       [&](const db::Row& row) -> std::expected<void, DbError> {
                         auto id = row.text(0);
                         if (!id) return std::unexpected(id.error());
                         auto name = row.text(1);
                         if (!name) return std::unexpected(name.error());
                         rows.emplace_back(std::move(*id), std::move(*name));
                         return {};
                       });
  if (!done) return std::unexpected(database_error(done.error()));
  return rows;
}

std::expected<std::vector<ProjectRoot>, RpcError> project_roots(db::Connection& connection) {
  std::vector<ProjectRoot> rows;
  // There is no ORDER BY, so rows come in whatever order the database returns; the filter drops
  // NULL and empty roots before they reach the caller.
  auto done = db::for_each_row(connection,
                       "SELECT id, name, root_path FROM projects WHERE root_path IS NOT NULL AND root_path != ''", {},
                       [&](const db::Row& row) -> std::expected<void, DbError> {
                         auto id = row.text(0);
                         if (!id) return std::unexpected(id.error());
                         auto name = row.text(1);
                         if (!name) return std::unexpected(name.error());
                         // Read as optional even though the WHERE clause excludes NULL, matching
                         // the optional root_path member of ProjectRoot.
                         auto root = row.optional_text(2);
                         if (!root) return std::unexpected(root.error());
                         rows.push_back({std::move(*id), std::move(*name), std::move(*root)});
                         return {};
                       });
  if (!done) return std::unexpected(database_error(done.error()));
  return rows;
}

bool database_answers(db::Connection& connection) {
  // A failure to prepare or step, and a step that returns no row, all read as false.
  auto statement = connection.prepare("SELECT 1");
  if (!statement) return false;
  auto stepped = statement->step();
  return stepped && *stepped;
}

std::optional<StatusFacts::TokenRow> status_token_row(db::Connection& connection, std::string_view token_hash) {
  auto statement = connection.prepare("SELECT permissions, expires_at, revoked FROM agent_tokens WHERE token_hash = ?");
  // Errors here become nullopt rather than an RpcError, because the status report describes a
  // missing row instead of failing.
  if (!statement || !statement->bind_all({token_hash})) return std::nullopt;
  auto stepped = statement->step();
  if (!stepped || !*stepped) return std::nullopt;
  const auto row = statement->row();
  auto permissions = row.text(0);
  auto expires_at = row.optional_integer(1);
  auto revoked = row.optional_integer32(2);
  // One unreadable column discards the whole row; expires_at and revoked may be NULL and then stay
  // empty inside the row.
  if (!permissions || !expires_at || !revoked) return std::nullopt;
  return StatusFacts::TokenRow{std::move(*permissions), *expires_at, *revoked};
}

}  // namespace vault::mcp
