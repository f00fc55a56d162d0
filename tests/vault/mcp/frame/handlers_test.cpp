// The schema and password-vault handlers on a server object over a fixture vault: the steps the
// end-to-end tests cannot reach (no pool), and the order of the checks.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "vault/fixture/vault_fixture.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/passwords/vault_tools.hpp"
#include "vault/mcp/schemas/schema_tools.hpp"
#include "vault/mcp/secrets/secret_tools.hpp"

namespace {

using namespace vault::mcp;
using vault_test::VaultFixture;

constexpr const char* kToken = "kldr_agt_handler-test";
constexpr const char* kProject = "p1";

// A vault with one token of project p1, an entry and a schema; the server over it.
struct Server {
  VaultFixture vault;
  McpHandler handler;

  explicit Server(bool with_pool = true, bool unlocked = true) : handler(state_over(vault, with_pool, unlocked)) {}

  static McpServerState state_over(VaultFixture& vault, bool with_pool, bool unlocked) {
    vault.project({.id = kProject});
    vault.agent_token({.token = kToken, .project_id = kProject, .permissions = "rw",
                       .resource_permissions = R"({"passwords":"r"})"});
    vault.password({.id = "gh", .name = "GitHub", .password = "PWSENTINEL", .totp_secret = "JBSWY3DPEHPK3PXP"});
    vault.schema({.project_id = kProject, .name = "users", .content = "c", .id = "s1"});
    McpServerState state{.token = kToken, .client_name = "unit-test"};
    if (with_pool) state.pool = vault::db::Pool::open(vault.path().string()).value();
    if (unlocked) state.data_key = vault.key().copy();
    return state;
  }
};

std::string failure(const ToolOutcome& outcome) {
  EXPECT_FALSE(outcome.has_value()) << outcome->text;
  return outcome ? "" : std::to_string(outcome.error().code) + " " + outcome.error().message;
}

TEST(Handlers, EveryToolNeedsTheDatabase) {
  Server server(/*with_pool=*/false);
  auto& h = server.handler;
  const std::string expected = "-32603 Database not initialized";
  EXPECT_EQ(failure(get_totp(ToolCall{h, "get_totp"}, {.credential_id = "gh"})), expected);
  EXPECT_EQ(failure(get_credential(ToolCall{h, "get_credential"}, {.credential_id = "gh"})),
            expected);
  EXPECT_EQ(failure(list_credentials(ToolCall{h, "list_credentials"}, {})), expected);
  EXPECT_EQ(failure(search_vault(ToolCall{h, "search_vault"}, {.query = "g"})), expected);
  EXPECT_EQ(failure(generate_password(ToolCall{h, "generate_password"}, {})), expected);
  EXPECT_EQ(failure(schemas_list(ToolCall{h, "schemas_list"}, {.project_id = kProject})), expected);
  EXPECT_EQ(
      failure(schemas_get(ToolCall{h, "schemas_get"}, {.project_id = kProject, .schema_id = "s1"})),
      expected);
  EXPECT_EQ(failure(schemas_get_versions(ToolCall{h, "schemas_get_versions"},
                                         {.project_id = kProject, .schema_id = "s1"})),
            expected);
  EXPECT_EQ(failure(schemas_check_drift(
                ToolCall{h, "schemas_check_drift"},
                {.project_id = kProject, .schema_id = "s1", .live_content = "c"})),
            expected);
  EXPECT_EQ(failure(schemas_create(
                ToolCall{h, "schemas_create"},
                {.project_id = kProject, .name = "n", .schema_type = "api", .content = "c"})),
            expected);
  EXPECT_EQ(server.vault.count("audit_log"), 0);
}

TEST(Handlers, LockedVaultRefusesOnlyTheToolsThatDecryptOrEncrypt) {
  Server server(true, /*unlocked=*/false);
  auto& h = server.handler;
  EXPECT_EQ(failure(get_totp(ToolCall{h, "get_totp"}, {.credential_id = "missing"})),
            "-32603 Vault is locked");
  EXPECT_EQ(failure(get_credential(ToolCall{h, "get_credential"}, {.credential_id = "missing"})),
            "-32603 Vault is locked");
  EXPECT_EQ(failure(schemas_get(ToolCall{h, "schemas_get"},
                                {.project_id = kProject, .schema_id = "missing"})),
            "-32603 Vault is locked");
  EXPECT_EQ(failure(schemas_create(
                ToolCall{h, "schemas_create"},
                {.project_id = kProject, .name = "n", .schema_type = "yaml", .content = "c"})),
            "-32603 Vault is locked");
  EXPECT_TRUE(list_credentials(ToolCall{h, "list_credentials"}, {}).has_value());
  EXPECT_TRUE(search_vault(ToolCall{h, "search_vault"}, {.query = ""}).has_value());
  EXPECT_TRUE(schemas_list(ToolCall{h, "schemas_list"}, {.project_id = kProject}).has_value());
  EXPECT_TRUE(schemas_get_versions(ToolCall{h, "schemas_get_versions"},
                                   {.project_id = kProject, .schema_id = "s1"})
                  .has_value());
  EXPECT_TRUE(schemas_check_drift(ToolCall{h, "schemas_check_drift"},
                                  {.project_id = kProject, .schema_id = "s1", .live_content = "c"})
                  .has_value());
  EXPECT_TRUE(generate_password(ToolCall{h, "generate_password"}, {}).has_value());
  // The refused calls were audited before the key test; the rate limit counted them.
  EXPECT_EQ(server.vault.count("audit_log"), 5);
}

std::string use_count(VaultFixture& v) {
  auto uses = v.db().prepare("SELECT use_count FROM agent_tokens").value();
  EXPECT_TRUE(uses.step().value());
  return std::to_string(uses.row().integer(0).value());
}

// "<value> v<version>" of the secret of that key.
std::string stored_secret(VaultFixture& v, const std::string& key) {
  auto stored = v.db().prepare("SELECT encrypted_value, version FROM secrets WHERE key_name = ?").value();
  EXPECT_TRUE(stored.bind_all({key}));
  EXPECT_TRUE(stored.step().value());
  return v.decrypt(stored.row().bytes(0).value()) + " v" + std::to_string(stored.row().integer(1).value());
}

// Sixteen calls writing one key that does not exist yet, at once: the writes run in their calls'
// transactions, one after the other, so one creates the key and every other updates it, and no
// version is lost.
TEST(Handlers, CallsWritingOneKeyAtOnceRunOneAfterTheOther) {
  constexpr int kCalls = 16;
  Server server;
  server.vault.settings({.mcp_write_policy = "allow"});
  std::vector<ToolOutcome> secrets(kCalls);
  std::vector<ToolOutcome> schemas(kCalls);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCalls; ++i) {
      callers.emplace_back([&, i] {
        const std::string value = "value " + std::to_string(i);
        secrets[i] = secrets_set(ToolCall{server.handler, "secrets_set"},
                                 {.project_id = kProject, .key = "SHARED", .value = value});
        schemas[i] = schemas_create(
            ToolCall{server.handler, "schemas_create"},
            {.project_id = kProject, .name = "race", .schema_type = "api", .content = value});
      });
    }
  }
  const auto created = [](const std::vector<ToolOutcome>& replies) {
    int n = 0;
    for (const auto& reply : replies) {
      EXPECT_TRUE(reply.has_value()) << reply.error().message;
      if (reply && reply->text.find("created") != std::string::npos) ++n;
    }
    return n;
  };
  EXPECT_EQ(created(secrets), 1);
  EXPECT_EQ(created(schemas), 1);
  auto& v = server.vault;
  EXPECT_EQ(v.count("secrets"), 1);
  EXPECT_EQ(v.count("secret_versions"), kCalls - 1);
  EXPECT_EQ(v.count("schema_definitions"), 2);  // the server's own "users", and "race"
  EXPECT_EQ(v.count("schema_versions"), kCalls - 1);
  // Every value written is kept somewhere, each version once.
  std::set<std::string> values;
  auto current = v.db().prepare("SELECT encrypted_value, version FROM secrets").value();
  ASSERT_TRUE(current.step().value());
  values.insert(v.decrypt(current.row().bytes(0).value()));
  EXPECT_EQ(current.row().integer(1).value(), kCalls);
  auto history = v.db().prepare("SELECT encrypted_value FROM secret_versions").value();
  while (history.step().value()) values.insert(v.decrypt(history.row().bytes(0).value()));
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(v.count("audit_log"), 0);
  EXPECT_EQ(use_count(v), std::to_string(2 * kCalls));
}

// A granted call whose own work fails: its writes are taken back, its grant stays counted. The
// JWT and its signing secret are stored together or not at all.
TEST(Handlers, AWorkThatFailsTakesBackItsWritesAndKeepsTheGrant) {
  Server server;
  auto& v = server.vault;
  v.settings({.mcp_write_policy = "allow"});
  v.secret({.project_id = kProject, .key_name = "TOKEN", .value = "old token"});
  v.exec("CREATE TRIGGER refuse_signing BEFORE INSERT ON secrets WHEN NEW.key_name = 'TOKEN_SIGNING_SECRET' "
         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  EXPECT_EQ(failure(generate_and_store_secret(ToolCall{server.handler, "generate_and_store_secret"},
                                              {.project_id = kProject,
                                               .key = "TOKEN",
                                               .generator_type = "jwt",
                                               .store_jwt_signing_secret = true})),
            "-32603 Database error: refused by test");
  EXPECT_EQ(v.count("secret_versions"), 0);
  EXPECT_EQ(stored_secret(v, "TOKEN"), "old token v1");
  EXPECT_EQ(use_count(v), "1");
}

// The grant's own writes (the use count) break a deferred constraint: the grant is taken back
// at its step and the call fails alone, before its work; nothing it would have written stays.
TEST(Handlers, AGrantWhoseWritesBreakADeferredConstraintFailsItsCall) {
  Server server;
  auto& v = server.vault;
  v.settings({.mcp_write_policy = "allow"});
  v.secret({.project_id = kProject, .key_name = "API_KEY", .value = "SECRETSENTINEL"});
  v.exec("CREATE TABLE broken (project_id TEXT REFERENCES projects(id) DEFERRABLE INITIALLY DEFERRED); "
         "CREATE TRIGGER counting_breaks AFTER UPDATE OF use_count ON agent_tokens BEGIN "
         "INSERT INTO broken VALUES ('no such project'); END");
  const std::string refused = "-32603 Access check failed: FOREIGN KEY constraint failed";
  EXPECT_EQ(failure(env_export(ToolCall{server.handler, "env_export"},
                               {.project_id = kProject, .format = "dotenv"})),
            refused);
  EXPECT_EQ(failure(secrets_set(ToolCall{server.handler, "secrets_set"},
                                {.project_id = kProject, .key = "API_KEY", .value = "new"})),
            refused);
  EXPECT_EQ(failure(schemas_create(
                ToolCall{server.handler, "schemas_create"},
                {.project_id = kProject, .name = "n", .schema_type = "api", .content = "c"})),
            refused);
  EXPECT_EQ(use_count(v), "0");
  EXPECT_EQ(v.count("secret_versions"), 0);
  EXPECT_EQ(v.count("schema_definitions"), 1);
  EXPECT_EQ(stored_secret(v, "API_KEY"), "SECRETSENTINEL v1");
}

// The transaction of a granted call cannot commit (a deferred constraint broken by a write of the
// checks themselves, outside any step of a call, fails the COMMIT): the call is answered with the
// database's error, nothing it read is handed out, and nothing it wrote stays, its audit row
// included.
TEST(Handlers, ACallWhoseTransactionCannotCommitHandsOutNothingAndKeepsNothing) {
  Server server;
  auto& v = server.vault;
  v.exec("CREATE TABLE broken (project_id TEXT REFERENCES projects(id) DEFERRABLE INITIALLY DEFERRED); "
         "CREATE TRIGGER audit_breaks AFTER INSERT ON audit_log BEGIN "
         "INSERT INTO broken VALUES ('no such project'); END");
  const std::string lost = "-32603 Database error: FOREIGN KEY constraint failed";
  EXPECT_EQ(failure(search_vault(ToolCall{server.handler, "search_vault"}, {.query = "Git"})), lost);
  EXPECT_EQ(failure(list_credentials(ToolCall{server.handler, "list_credentials"}, {})), lost);
  EXPECT_EQ(v.count("audit_log"), 0);
}

}  // namespace
