/*
 * Tests of writing secrets. seal_secret_writes encrypts each write first, and store_secret_writes
 * then creates or updates each row inside a transaction that the test helper opens and closes. An
 * update copies every matching row into secret_versions before changing it and raises its version
 * by one. A failure rolls back the whole batch, leaving rows, history and the connection as they
 * were.
 */
#include "vault/mcp/secrets/secret_upsert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/db/connection.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace {

using vault::mcp::SecretWrite;
using vault::mcp::UpsertAction;
using vault_test::VaultFixture;

// One row as read back: decrypted value, type and version.
struct StoredSecret {
  std::string value;
  std::string secret_type;
  std::int64_t version;
};

// All rows for the project and key, in id order, with each value decrypted through the fixture.
std::vector<StoredSecret> stored(VaultFixture& vault, const std::string& project, const std::string& key) {
  auto select = vault.db()
                    .prepare("SELECT encrypted_value, secret_type, version FROM secrets WHERE project_id = ? AND "
                             "key_name = ? ORDER BY id")
                    .value();
  select.bind_all({project, key}).value();
  std::vector<StoredSecret> out;
  while (select.step().value()) {
    const auto row = select.row();
    out.push_back({vault.decrypt(row.bytes(0).value()), row.text(1).value(), row.integer(2).value()});
  }
  return out;
}

// (version, value) of the history rows of every secret of the key, by version.
std::vector<std::pair<std::int64_t, std::string>> history(VaultFixture& vault, const std::string& key) {
  auto select = vault.db()
                    .prepare("SELECT v.version, v.encrypted_value FROM secret_versions v JOIN secrets s ON "
                             "s.id = v.secret_id WHERE s.key_name = ? ORDER BY v.version")
                    .value();
  select.bind_all({key}).value();
  std::vector<std::pair<std::int64_t, std::string>> out;
  while (select.step().value()) {
    out.emplace_back(select.row().integer(0).value(), vault.decrypt(select.row().bytes(1).value()));
  }
  return out;
}

// The writes sealed, then stored in a transaction of their own, as a tool call's savepoint holds
// them: all of them or none.
std::expected<std::vector<UpsertAction>, vault::mcp::RpcError> upsert_secrets(vault::db::Connection& connection,
                                                                              const vault::crypto::DataKey& key,
                                                                              std::span<const SecretWrite> writes) {
  // Sealing happens before BEGIN, so a sealing failure returns without opening a transaction.
  auto sealed = vault::mcp::seal_secret_writes(key, writes);
  if (!sealed) return std::unexpected(sealed.error());
  // IMMEDIATE takes the write lock at the start, so the batch cannot fail partway through for lack
  // of it.
  EXPECT_TRUE(connection.prepare("BEGIN IMMEDIATE").value().run());
  auto actions = vault::mcp::store_secret_writes(connection, *sealed);
  // When any write fails, ROLLBACK undoes the writes already stored in the batch, giving all or
  // nothing.
  EXPECT_TRUE(connection.prepare(actions ? "COMMIT" : "ROLLBACK").value().run());
  return actions;
}

std::expected<UpsertAction, vault::mcp::RpcError> upsert_secret(vault::db::Connection& connection,
                                                                const vault::crypto::DataKey& key,
                                                                const SecretWrite& write) {
  // One write becomes a span of one, and front() is its action.
  auto actions = upsert_secrets(connection, key, std::span<const SecretWrite>(&write, 1));
  if (!actions) return std::unexpected(actions.error());
  return actions->front();
}

// A second connection next to the fixture's own. The 5000 ms busy timeout makes it wait for the
// other connection's lock rather than fail at once.
vault::db::Connection open(const VaultFixture& vault) {
  auto connection = vault::db::Connection::open(vault.path().string()).value();
  sqlite3_busy_timeout(connection.handle(), 5000);
  return connection;
}

// Versions run 1 → 2 → 3. Each update first stores the value it replaces, giving {1, one} and {2,
// two}, and the secret type is replaced too.
TEST(UpsertSecret, CreatesThenKeepsEveryPreviousValueAsAVersion) {
  VaultFixture vault;
  auto connection = open(vault);
  const SecretWrite first{"p1", "API_KEY", "one", "env_var"};
  EXPECT_EQ(upsert_secret(connection, vault.key(), first).value(), UpsertAction::Created);
  EXPECT_EQ(vault.count("secret_versions"), 0);
  ASSERT_EQ(stored(vault, "p1", "API_KEY").size(), 1u);
  EXPECT_EQ(stored(vault, "p1", "API_KEY")[0].version, 1);  // the table's default

  EXPECT_EQ(upsert_secret(connection, vault.key(), {"p1", "API_KEY", "two", "generated_hex"}).value(),
            UpsertAction::Updated);
  // The same value again still counts as a new version.
  EXPECT_EQ(upsert_secret(connection, vault.key(), {"p1", "API_KEY", "two", "env_var"}).value(),
            UpsertAction::Updated);

  const auto now = stored(vault, "p1", "API_KEY");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].value, "two");
  EXPECT_EQ(now[0].secret_type, "env_var");
  EXPECT_EQ(now[0].version, 3);
  EXPECT_EQ(history(vault, "API_KEY"), (std::vector<std::pair<std::int64_t, std::string>>{{1, "one"}, {2, "two"}}));
  // Another project's key of the same name is another secret.
  EXPECT_EQ(upsert_secret(connection, vault.key(), {"p2", "API_KEY", "x", "env_var"}).value(),
            UpsertAction::Created);
}

// Two rows share project and key, with versions 4 and 7. Both are copied into history and then
// updated, so versions become 5 and 8.
TEST(UpsertSecret, EveryRowTheUpdateChangesIsCopiedFirst) {
  VaultFixture vault;
  vault.secret({.project_id = "p1", .key_name = "DUP", .value = "first", .version = 4});
  vault.secret({.project_id = "p1", .key_name = "DUP", .value = "second", .version = 7});
  auto connection = open(vault);
  EXPECT_EQ(upsert_secret(connection, vault.key(), {"p1", "DUP", "new", "env_var"}).value(),
            UpsertAction::Updated);
  EXPECT_EQ(history(vault, "DUP"), (std::vector<std::pair<std::int64_t, std::string>>{{4, "first"}, {7, "second"}}));
  const auto now = stored(vault, "p1", "DUP");
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].value, "new");
  EXPECT_EQ(now[0].version, 5);
  EXPECT_EQ(now[1].version, 8);
}

// An empty key and value are accepted. The stored blob is 28 bytes, which the test name says holds
// only nonce and tag.
TEST(UpsertSecret, EmptyValueIsStoredAsNonceAndTag) {
  VaultFixture vault;
  auto connection = open(vault);
  ASSERT_TRUE(upsert_secret(connection, vault.key(), {"p1", "", "", "env_var"}));
  auto select = vault.db().prepare("SELECT length(encrypted_value), typeof(encrypted_value) FROM secrets").value();
  ASSERT_TRUE(select.step().value());
  EXPECT_EQ(select.row().integer(0).value(), 28);
  EXPECT_EQ(select.row().text(1).value(), "blob");
}

// With secret_versions dropped, the history copy fails. The error is -32603 with SQLite's text,
// and the secret keeps its old value and version.
TEST(UpsertSecret, AFailedStatementLeavesTheSecretAsItWas) {
  VaultFixture vault;
  vault.secret({.project_id = "p1", .key_name = "K", .value = "old", .version = 2});
  vault.exec("DROP TABLE secret_versions");
  auto connection = open(vault);
  auto result = upsert_secret(connection, vault.key(), {"p1", "K", "new", "env_var"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, -32603);
  EXPECT_EQ(result.error().message, "Database error: no such table: secret_versions");
  const auto now = stored(vault, "p1", "K");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].value, "old");
  EXPECT_EQ(now[0].version, 2);
  // The connection is usable again: no transaction was left open.
  vault.exec("CREATE TABLE secret_versions (id TEXT, secret_id TEXT, encrypted_value BLOB, version INTEGER)");
  // This passing on the same connection shows the failed call ended its transaction.
  EXPECT_TRUE(upsert_secret(connection, vault.key(), {"p1", "K", "new", "env_var"}));
}

// The trigger aborts only the second write's insert, yet the first write's update of TOKEN is
// undone as well, and no history row is left behind. Without the trigger, the actions come back in
// write order: Updated, then Created.
TEST(UpsertSecret, SeveralWritesCommitTogetherOrNotAtAll) {
  VaultFixture vault;
  vault.secret({.project_id = "p1", .key_name = "TOKEN", .value = "old token"});
  vault.exec(
      "CREATE TRIGGER refuse_signing BEFORE INSERT ON secrets WHEN NEW.key_name = 'TOKEN_SIGNING_SECRET' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  auto connection = open(vault);
  const SecretWrite writes[] = {{"p1", "TOKEN", "new token", "jwt_token"},
                                {"p1", "TOKEN_SIGNING_SECRET", "signing", "jwt_signing_secret"}};
  auto result = upsert_secrets(connection, vault.key(), writes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Database error: refused by test");
  EXPECT_EQ(stored(vault, "p1", "TOKEN")[0].value, "old token");
  EXPECT_EQ(vault.count("secret_versions"), 0);
  EXPECT_EQ(vault.count("secrets"), 1);

  vault.exec("DROP TRIGGER refuse_signing");
  auto actions = upsert_secrets(connection, vault.key(), writes).value();
  EXPECT_EQ(actions, (std::vector<UpsertAction>{UpsertAction::Updated, UpsertAction::Created}));
  EXPECT_EQ(stored(vault, "p1", "TOKEN_SIGNING_SECRET")[0].value, "signing");
}

}  // namespace
