// The schema and password-vault handlers on a server object over a fixture vault: the steps the
// end-to-end tests cannot reach (no pool), and the order of the checks.

#include <gtest/gtest.h>

#include "vault/fixture/vault_fixture.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/passwords/vault_tools.hpp"
#include "vault/mcp/schemas/schema_tools.hpp"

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
    McpServerState state{.token = kToken, .db_path = "unused", .client_name = "unit-test"};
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
  EXPECT_EQ(failure(get_totp(h, {.credential_id = "gh"})), expected);
  EXPECT_EQ(failure(get_credential(h, {.credential_id = "gh"})), expected);
  EXPECT_EQ(failure(list_credentials(h, {})), expected);
  EXPECT_EQ(failure(search_vault(h, {.query = "g"})), expected);
  EXPECT_EQ(failure(generate_password(h, {})), expected);
  EXPECT_EQ(failure(schemas_list(h, {.project_id = kProject})), expected);
  EXPECT_EQ(failure(schemas_get(h, {.project_id = kProject, .schema_id = "s1"})), expected);
  EXPECT_EQ(failure(schemas_get_versions(h, {.project_id = kProject, .schema_id = "s1"})), expected);
  EXPECT_EQ(failure(schemas_check_drift(h, {.project_id = kProject, .schema_id = "s1", .live_content = "c"})), expected);
  EXPECT_EQ(failure(schemas_create(h, {.project_id = kProject, .name = "n", .schema_type = "api", .content = "c"})), expected);
  EXPECT_EQ(server.vault.count("audit_log"), 0);
}

TEST(Handlers, LockedVaultRefusesOnlyTheToolsThatDecryptOrEncrypt) {
  Server server(true, /*unlocked=*/false);
  auto& h = server.handler;
  EXPECT_EQ(failure(get_totp(h, {.credential_id = "missing"})), "-32603 Vault is locked");
  EXPECT_EQ(failure(get_credential(h, {.credential_id = "missing"})), "-32603 Vault is locked");
  EXPECT_EQ(failure(schemas_get(h, {.project_id = kProject, .schema_id = "missing"})), "-32603 Vault is locked");
  EXPECT_EQ(failure(schemas_create(h, {.project_id = kProject, .name = "n", .schema_type = "yaml", .content = "c"})),
            "-32603 Vault is locked");
  EXPECT_TRUE(list_credentials(h, {}).has_value());
  EXPECT_TRUE(search_vault(h, {.query = ""}).has_value());
  EXPECT_TRUE(schemas_list(h, {.project_id = kProject}).has_value());
  EXPECT_TRUE(schemas_get_versions(h, {.project_id = kProject, .schema_id = "s1"}).has_value());
  EXPECT_TRUE(schemas_check_drift(h, {.project_id = kProject, .schema_id = "s1", .live_content = "c"}).has_value());
  EXPECT_TRUE(generate_password(h, {}).has_value());
  // The refused calls were audited before the key test; the rate limit counted them.
  EXPECT_EQ(server.vault.count("audit_log"), 5);
}

}  // namespace
