/*
 * Tests of the secret queries against a fixture vault database. project_secrets reads a project's
 * rows in stored or key-name order, and inject_secrets decrypts them into the process environment.
 * Other queries cover single lookups, key listings, project rows and roots, and the status token
 * row. Read failures surface as -32603 "Database error" messages, while a missing row is an empty
 * result.
 */
#include "vault/mcp/secrets/secret_queries.hpp"

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "vault/crypto/cipher.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace {

using vault::mcp::RowOrder;
using vault_test::VaultFixture;

// A stored value made under another key: it fails authentication under the fixture key.
std::vector<std::uint8_t> foreign_value(std::string_view plain) {
  // A 32-byte key with every byte set to 7, unlike the fixture's key, so the value cannot be
  // decrypted in the vault.
  std::array<std::uint8_t, 32> other{};
  other.fill(7);
  return vault::crypto::encrypt_value(plain, vault::crypto::DataKey(other)).value();
}

// Inserts already-sealed bytes directly, bypassing the fixture's own encryption. The row id is
// project plus key.
void store_raw(VaultFixture& vault, const std::string& project, const std::string& key,
               const std::vector<std::uint8_t>& stored) {
  auto insert = vault.db().prepare("INSERT INTO secrets (id, project_id, key_name, encrypted_value) VALUES (?, ?, ?, ?)").value();
  insert.bind_all({project + key, project, key, std::span<const std::uint8_t>(stored)}).value();
  insert.run().value();
}

TEST(SecretQueries, InjectSetsRowsInOrderAndNamesTheOnesThatDoNotDecrypt) {
  VaultFixture vault;
  vault.secret({.project_id = "p", .key_name = "KELD_Q_B", .value = "bee"});
  store_raw(vault, "p", "KELD_Q_A", foreign_value("lost"));
  vault.secret({.project_id = "p", .key_name = "KELD_Q_C", .value = "first"});
  vault.secret({.project_id = "p", .key_name = "KELD_Q_C", .value = "second"});
  vault.secret({.project_id = "other", .key_name = "KELD_Q_OTHER", .value = "x"});
  // Clears any KELD_Q_A left in the process environment, so the has_env check below sees only what
  // injection did.
  platform::unset_env("KELD_Q_A");

  auto rows = vault::mcp::project_secrets(vault.db(), "p", RowOrder::AsStored).value();
  // Both C rows count, so three rows are injected, and the later value overwrites the earlier one.
  // Rows that fail to decrypt are listed in failed_keys and not set.
  auto outcome = vault::mcp::inject_secrets(rows, vault.key()).value();
  EXPECT_EQ(outcome.injected, 3);
  EXPECT_EQ(outcome.failed_keys, std::vector<std::string>{"KELD_Q_A"});
  EXPECT_EQ(platform::get_env("KELD_Q_B"), "bee");
  EXPECT_EQ(platform::get_env("KELD_Q_C"), "second");  // the later row wins
  EXPECT_FALSE(platform::has_env("KELD_Q_A"));
  EXPECT_FALSE(platform::has_env("KELD_Q_OTHER"));

  // Key-name order keeps both C rows.
  const auto sorted = vault::mcp::project_secrets(vault.db(), "p", RowOrder::ByKeyName).value();
  std::vector<std::string> by_name;
  for (const auto& row : sorted) by_name.push_back(row.key_name);
  EXPECT_EQ(by_name, (std::vector<std::string>{"KELD_Q_A", "KELD_Q_B", "KELD_Q_C", "KELD_Q_C"}));
}

// A key containing "=" cannot be set as a variable. Injection stops there with -32603, the message
// quotes the key and hides the value, the earlier row stays set and the later one is never
// reached.
TEST(SecretQueries, ARefusedVariableEndsTheLoopNamingTheKeyNotTheValue) {
  VaultFixture vault;
  vault.secret({.project_id = "p", .key_name = "KELD_Q_BEFORE", .value = "set"});
  vault.secret({.project_id = "p", .key_name = "BAD=NAME", .value = "marker-value"});
  vault.secret({.project_id = "p", .key_name = "KELD_Q_AFTER", .value = "never"});
  vault.secret({.project_id = "q", .key_name = "NUL_VALUE", .value = std::string("a\0b", 3)});
  platform::unset_env("KELD_Q_BEFORE");
  platform::unset_env("KELD_Q_AFTER");

  auto rows = vault::mcp::project_secrets(vault.db(), "p", RowOrder::AsStored).value();
  auto outcome = vault::mcp::inject_secrets(rows, vault.key());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, -32603);
  EXPECT_NE(outcome.error().message.find("\"BAD=NAME\""), std::string::npos) << outcome.error().message;
  EXPECT_EQ(outcome.error().message.find("marker-value"), std::string::npos);
  EXPECT_EQ(platform::get_env("KELD_Q_BEFORE"), "set");
  EXPECT_FALSE(platform::has_env("KELD_Q_AFTER"));

  // A value holding a NUL is refused by inject_secret and leaves the variable unset.
  auto nul = vault::mcp::find_secret_value(vault.db(), "q", "NUL_VALUE").value();
  ASSERT_TRUE(nul);
  auto refused = vault::mcp::inject_secret("NUL_VALUE", *nul, vault.key());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("\"NUL_VALUE\""), std::string::npos);
  EXPECT_FALSE(platform::has_env("NUL_VALUE"));
}

TEST(SecretQueries, ReadsFailAsDatabaseErrors) {
  VaultFixture vault;
  // The key name is stored as a blob, so reading it as text fails with "mismatched types". A key
  // that is not found gives nullopt rather than an error, and a dropped table gives an error.
  vault.exec("INSERT INTO secrets (id, project_id, key_name, encrypted_value) VALUES ('n', 'p', x'4142', x'00')");
  auto listed = vault::mcp::list_secret_keys(vault.db(), "p");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().code, -32603);
  EXPECT_TRUE(listed.error().message.starts_with("Database error: mismatched types")) << listed.error().message;
  EXPECT_EQ(vault::mcp::find_secret_value(vault.db(), "p", "missing").value(), std::nullopt);
  vault.exec("DROP TABLE secrets");
  EXPECT_EQ(vault::mcp::find_secret_value(vault.db(), "p", "k").error().message, "Database error: no such table: secrets");
}

// Names sort by bytes, so "" from the NULL row comes first and "C" comes before lowercase names.
// Only rows with a non-empty root come back from project_roots: id-b and the NULL-id row.
TEST(SecretQueries, ProjectRowsAndRoots) {
  VaultFixture vault;
  vault.project({.id = "id-b", .name = "b", .root_path = "/work"});
  vault.project({.id = "id-a", .name = "a", .root_path = ""});
  vault.project({.id = "id-C", .name = "C"});
  vault.exec("INSERT INTO projects (id, name, root_path) VALUES (NULL, NULL, '/null')");
  EXPECT_EQ(vault::mcp::projects_by_name(vault.db()).value(),
            (vault::mcp::ProjectRows{{"", ""}, {"id-C", "C"}, {"id-a", "a"}, {"id-b", "b"}}));
  const auto roots = vault::mcp::project_roots(vault.db()).value();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].id, "id-b");
  EXPECT_EQ(roots[1].root_path, "/null");
}

// A NULL permissions field reads as "". An expires_at stored as the text 'soon' makes the row
// unreadable, as does an unknown hash. database_answers reports that the connection responds.
TEST(SecretQueries, StatusTokenRowReadsRevokedRowsAndRefusesOddForms) {
  VaultFixture vault;
  const auto revoked = vault.agent_token({.token = "keld_revoked", .permissions = std::nullopt, .expires_at = 5, .revoked = 1});
  const auto row = vault::mcp::status_token_row(vault.db(), revoked);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->permissions, "");
  EXPECT_EQ(row->expires_at, 5);
  EXPECT_EQ(row->revoked, 1);
  const auto odd = vault.agent_token({.token = "keld_odd"});
  vault.exec("UPDATE agent_tokens SET expires_at = 'soon' WHERE token_hash = '" + odd + "'");
  EXPECT_FALSE(vault::mcp::status_token_row(vault.db(), odd));
  EXPECT_FALSE(vault::mcp::status_token_row(vault.db(), "no such hash"));
  EXPECT_TRUE(vault::mcp::database_answers(vault.db()));
}

}  // namespace
