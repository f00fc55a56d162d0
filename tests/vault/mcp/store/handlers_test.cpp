// The schema and password-vault handlers on a server object over a fixture vault: the steps the
// end-to-end tests cannot reach (no pool), the order of the checks, and the permission cache.

#include <gtest/gtest.h>

#include "vault/fixture/vault_fixture.hpp"
#include "vault/mcp/schema_tools.hpp"
#include "vault/agent_permissions/permission.hpp"
#include "vault/mcp/state.hpp"
#include "vault/mcp/vault_tool_frame.hpp"
#include "vault/mcp/vault_tools.hpp"

namespace {

using namespace vault::mcp;
using vault_test::VaultFixture;

// The handler presents the same token the fixture stores for the project, so calls on a fully
// set-up server get through the token gate.
constexpr const char* kToken = "kldr_agt_handler-test";
constexpr const char* kProject = "p1";

// A fixture vault with one project, one agent token, one password and one schema, and a handler
// over it. The pool and data key are set only as the constructor's flags ask.
struct Server {
  VaultFixture vault;
  McpHandler handler{kToken, "unused", "unit-test"};

  // The flags choose which check the tools fail. Without a pool, every tool stops at "Database not
  // initialized". Without the key, only the tools that need it stop at "Vault is locked".
  explicit Server(bool with_pool = true, bool unlocked = true) {
    vault.project({.id = kProject});
    // The token's list is "rw", but its per-resource override gives passwords "r". The
    // PasswordReadRight cases show that an override naming passwords is decided before the list.
    vault.agent_token({.token = kToken, .project_id = kProject, .permissions = "rw",
                       .resource_permissions = R"({"passwords":"r"})"});
    vault.password({.id = "gh", .name = "GitHub", .password = "PWSENTINEL", .totp_secret = "JBFHX9CSUMMI2IFV"});
    vault.schema({.project_id = kProject, .name = "users", .content = "c", .id = "s1"});
    auto state = handler.write_state();
    // value() throws rather than leaving the pool empty, so a fixture that fails to open cannot
    // pass for the no-pool case.
    if (with_pool) state->pool = vault::db::Pool::open(vault.path().string()).value();
    if (unlocked) state->data_key = vault.key().copy();
  }
};

// Turns an outcome into "code message", for example "-32603 Database not initialized", so each
// expectation compares one string. On an unexpected success, it records a failure showing the
// tool's text and returns "", so the comparison fails too.
std::string failure(const ToolOutcome& outcome) {
  EXPECT_FALSE(outcome.has_value()) << outcome->text;
  return outcome ? "" : std::to_string(outcome.error().code) + " " + outcome.error().message;
}

// All ten tools give the same error, and audit_log stays empty, so the database check comes before
// any audit write.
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

// The permissions start null and are filled by the first call that passes the gate.
TEST(Handlers, PassingTheGateCachesThePermissions) {
  Server server;
  EXPECT_EQ(server.handler.read_state()->permissions, nullptr);
  ASSERT_TRUE(list_credentials(server.handler, {}).has_value());
  EXPECT_NE(server.handler.read_state()->permissions, nullptr);
}

// Without the key, the four tools that decrypt or encrypt are refused. The other six still
// succeed.
TEST(Handlers, LockedVaultRefusesOnlyTheToolsThatDecryptOrEncrypt) {
  Server server(true, /*unlocked=*/false);
  auto& h = server.handler;
  // The ids do not exist, yet the error is the lock rather than a not-found, so the key is checked
  // before the lookup.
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

// The read right on passwords, decided on the token's row and the permissions the gate parsed.
TEST(PasswordReadRight, OverrideDecidesThenTheParsedList) {
  using vault::agent_permissions::parse_permissions;
  // Each case gives the token row's permission list, its override column (nullopt stores NULL) and
  // the expected refusal text.
  const struct {
    const char* permissions;
    std::optional<std::string> overrides;
    const char* outcome;  // "" for a grant
  } cases[] = {
      {"keldris:passwords:read", std::nullopt, ""},
      {"", std::nullopt, "Token does not have 'r' permission for passwords (has: '')"},  // not by default
      {"none", std::nullopt, "Token does not have 'r' permission for passwords (has: 'none')"},
      {"", R"({"passwords":"r"})", ""},
      {"r", std::nullopt, "Token does not have 'r' permission for passwords (has: 'r')"},
      {"r", R"({"passwords":"rw"})", ""},
      {"r", R"(["r",null,"read",null,null,null,null,null])", ""},
      {"keldris:passwords:rwd", R"({"passwords":"w"})", "Token does not have 'r' permission for passwords (has: 'w')"},
      {"r", R"({"schemas":"r"})", "Token does not have 'r' permission for passwords (has: 'r')"},
      {"keldris:passwords:read", "", ""},
      {"keldris:passwords:read", "[]", ""},
      {"keldris:passwords:read", "{", "Access denied for this project/resource"},
  };
  // Worked through: a list of "r" with override {"passwords":"rw"} is granted, because "rw" holds
  // "r". A list granting rwd with override {"passwords":"w"} is refused as "has: 'w'", because the
  // override wins even over a granting list. An override naming only schemas falls back to the
  // list. An empty override or "[]" also falls back. The unparseable "{" is refused outright.
  for (const auto& c : cases) {
    VaultFixture vault;
    // A fresh vault per case keeps each token row alone under kToken.
    vault.agent_token({.token = kToken, .permissions = c.permissions, .resource_permissions = c.overrides});
    // The list passed in is parsed from the same string stored on the row, as the gate would hand
    // it.
    auto granted = require_password_read(vault.db(), kToken, parse_permissions(c.permissions));
    EXPECT_EQ(granted ? "" : granted.error().message, c.outcome) << c.permissions << " / " << c.overrides.value_or("NULL");
    if (!granted) {
      // Every refusal carries -32001, whether the right is missing or the override is unreadable.
      EXPECT_EQ(granted.error().code, -32001);
    }
  }
  // A token revoked since the gate passed gets the gate's answer, whatever the list says.
  VaultFixture vault;
  // The row is revoked but its list grants the right. The answer is the token error, so the row is
  // read again rather than trusting the list passed in.
  vault.agent_token({.token = kToken, .permissions = "keldris:passwords:read", .revoked = 1});
  auto gone = require_password_read(vault.db(), kToken, parse_permissions("keldris:passwords:read"));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message, "Invalid or expired token");
}

}  // namespace
