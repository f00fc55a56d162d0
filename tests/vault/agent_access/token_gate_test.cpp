#include "vault/agent_access/token_gate.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "vault/agent_access/access_fixture.hpp"
#include "vault/agent_access/switches.hpp"

namespace {

using namespace access_test;
using vault::agent_access::authenticate_agent_token;
using vault_test::VaultFixture;

constexpr const char* kToken = "kld_agent_gate_token";

std::string outcome(VaultFixture& vault) {
  auto passed = authenticate_agent_token(vault.db(), kToken, at(kNow));
  return passed ? "ok" : show(passed.error());
}

struct GateCase {
  const char* name;
  std::function<void(VaultFixture&)> setup;
  std::string expected;  // "ok" or "<code> <message>"
};

void token(VaultFixture& v, TokenRow row) {
  row.token = kToken;
  v.agent_token(row);
}

TEST(TokenGate, DecidesFromSwitchesAndTheTokenRow) {
  const auto active = [](VaultFixture& v) { token(v, {}); };
  const GateCase cases[] = {
      {"all on", active, "ok"},
      {"no settings row", [&](VaultFixture& v) { active(v); v.remove_settings_row(); },
       "-32001 MCP server is disabled in settings"},
      {"enabled 0", [&](VaultFixture& v) { active(v); v.settings({.enabled = 0}); },
       "-32001 Agent bridge is disabled in settings"},
      {"enabled 2", [&](VaultFixture& v) { active(v); v.settings({.enabled = 2}); },
       "-32001 Agent bridge is disabled in settings"},
      {"enabled NULL", [&](VaultFixture& v) { active(v); v.settings({.enabled = std::nullopt}); },
       "-32001 Agent bridge is disabled in settings"},
      {"enabled as text", [&](VaultFixture& v) { active(v); v.exec("UPDATE agent_settings SET enabled = 'on'"); },
       "-32603 Agent settings error: mismatched types; column \"enabled\" holds TEXT, expected INTEGER"},
      {"tool access 0", [&](VaultFixture& v) { active(v); v.settings({.agent_tool_access_enabled = 0}); },
       "-32001 Agentic tool access is disabled in settings"},
      {"tool access NULL", [&](VaultFixture& v) { active(v); v.settings({.agent_tool_access_enabled = std::nullopt}); },
       "-32001 Agentic tool access is disabled in settings"},
      // A present value that is no 32-bit integer is off, not on.
      {"tool access as text",
       [&](VaultFixture& v) { active(v); v.exec("UPDATE agent_settings SET agent_tool_access_enabled = 'on'"); },
       "-32001 Agentic tool access is disabled in settings"},
      {"tool access as real",
       [&](VaultFixture& v) { active(v); v.exec("UPDATE agent_settings SET agent_tool_access_enabled = 1.5"); },
       "-32001 Agentic tool access is disabled in settings"},
      {"tool access beyond 32 bits",
       [&](VaultFixture& v) { active(v); v.exec("UPDATE agent_settings SET agent_tool_access_enabled = 4294967297"); },
       "-32001 Agentic tool access is disabled in settings"},
      {"mcp 0", [&](VaultFixture& v) { active(v); v.settings({.mcp_enabled = 0}); },
       "-32001 MCP server is disabled in settings"},
      {"mcp NULL", [&](VaultFixture& v) { active(v); v.settings({.mcp_enabled = std::nullopt}); },
       "-32001 MCP server is disabled in settings"},
      {"mcp 2 is on", [&](VaultFixture& v) { active(v); v.settings({.mcp_enabled = 2}); }, "ok"},
      {"mcp as text", [&](VaultFixture& v) { active(v); v.exec("UPDATE agent_settings SET mcp_enabled = 'on'"); },
       "-32001 MCP server is disabled in settings"},
      {"mcp as real", [&](VaultFixture& v) { active(v); v.exec("UPDATE agent_settings SET mcp_enabled = 0.5"); },
       "-32001 MCP server is disabled in settings"},
      {"unknown token", [](VaultFixture& v) { v.agent_token({.token = "someone else's"}); },
       "-32001 Invalid or expired token"},
      {"revoked token", [](VaultFixture& v) { token(v, {.revoked = 1}); }, "-32001 Invalid or expired token"},
      {"revoked NULL is active", [](VaultFixture& v) { token(v, {.revoked = std::nullopt}); }, "ok"},
      {"expires now", [](VaultFixture& v) { token(v, {.expires_at = kNow}); }, "ok"},
      {"expired a second ago", [](VaultFixture& v) { token(v, {.expires_at = kNow - 1}); },
       "-32001 Token has expired"},
      {"expires at 0", [](VaultFixture& v) { token(v, {.expires_at = 0}); }, "-32001 Token has expired"},
      {"expires negative", [](VaultFixture& v) { token(v, {.expires_at = -5}); }, "-32001 Token has expired"},
      {"NULL permissions give default reads", [](VaultFixture& v) { token(v, {.permissions = std::nullopt}); }, "ok"},
      {"scoped entry with a wrong product word",
       [](VaultFixture& v) { token(v, {.permissions = "Keldris:secrets:read"}); },
       "-32001 Token has no valid permissions"},
      {"id stored as a number",
       [](VaultFixture& v) { token(v, {}); v.exec("UPDATE agent_tokens SET id = x'2a'"); },
       "-32603 Database error: mismatched types; column \"id\" holds BLOB, expected TEXT"},
      {"id NULL is no obstacle here",
       [](VaultFixture& v) { token(v, {}); v.exec("UPDATE agent_tokens SET id = NULL"); }, "ok"},
      {"expiry as text",
       [](VaultFixture& v) { token(v, {}); v.exec("UPDATE agent_tokens SET expires_at = 'never'"); },
       "-32603 Database error: mismatched types; column \"expires_at\" holds TEXT, expected INTEGER"},
  };
  for (const auto& c : cases) {
    VaultFixture vault;
    c.setup(vault);
    EXPECT_EQ(outcome(vault), c.expected) << c.name;
  }
}

TEST(TokenGate, ReturnsTheParsedPermissions) {
  VaultFixture vault;
  token(vault, {.permissions = "rw, tooling"});
  auto permissions = authenticate_agent_token(vault.db(), kToken, at(kNow));
  ASSERT_TRUE(permissions.has_value());
  EXPECT_EQ(*permissions, vault::agent_permissions::parse_permissions("rw, tooling"));
}

TEST(TokenGate, WritesNothing) {
  VaultFixture vault;
  token(vault, {.id = "t1", .scope_type = "global"});
  ASSERT_TRUE(authenticate_agent_token(vault.db(), kToken, at(kNow)).has_value());
  EXPECT_EQ(value(vault.db(), "SELECT use_count FROM agent_tokens"), "0");
  EXPECT_EQ(value(vault.db(), "SELECT last_used_at FROM agent_tokens"), "NULL");
  EXPECT_EQ(vault.count("agent_project_access"), 0);
  EXPECT_EQ(vault.count("agent_anomalies"), 0);
}

TEST(TokenGate, TokensAreLookedUpByTheirWholeText) {
  VaultFixture vault;
  token(vault, {});
  for (const char* other : {" kld_agent_gate_token", "kld_agent_gate_token\n", "KLD_AGENT_GATE_TOKEN", "kld_agent_gate"}) {
    auto refused = authenticate_agent_token(vault.db(), other, at(kNow));
    ASSERT_FALSE(refused.has_value()) << other;
    EXPECT_EQ(refused.error().message, "Invalid or expired token");
  }
}

TEST(DigestToHex, TwoLowerCaseDigitsPerByteInOrder) {
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 8);
  EXPECT_EQ(vault::agent_access::digest_to_hex(digest),
            "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
  // SHA-256 of "abc".
  EXPECT_EQ(vault::agent_access::token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Switches, ToolAccessReadsOnOnlyWhereTheVaultPredatesTheColumn) {
  {
    VaultFixture vault;  // the column is missing in a vault older than it
    vault.exec("ALTER TABLE agent_settings DROP COLUMN agent_tool_access_enabled");
    EXPECT_TRUE(vault::agent_access::read_agent_tool_access_enabled(vault.db()));
  }
  {
    VaultFixture vault;  // any other failure of the query refuses
    vault.exec("DROP TABLE agent_settings");
    EXPECT_FALSE(vault::agent_access::read_agent_tool_access_enabled(vault.db()));
  }
  {
    VaultFixture vault;
    vault.remove_settings_row();
    EXPECT_TRUE(vault::agent_access::read_agent_tool_access_enabled(vault.db()));
    EXPECT_TRUE(vault::agent_access::read_agent_enabled(vault.db()).value());
    EXPECT_FALSE(vault::agent_access::read_mcp_enabled(vault.db()));
  }
}

TEST(Switches, ProjectSwitchByValue) {
  VaultFixture vault;
  vault.project({.id = "on"}).project({.id = "null", .agent_enabled = std::nullopt});
  vault.project({.id = "zero", .agent_enabled = 0}).project({.id = "two", .agent_enabled = 2});
  vault.exec("INSERT INTO projects (id, agent_enabled) VALUES ('text', 'yes')");
  using vault::agent_access::read_project_agent_enabled;
  EXPECT_TRUE(read_project_agent_enabled(vault.db(), "on").value());
  EXPECT_TRUE(read_project_agent_enabled(vault.db(), "no such project").value());
  EXPECT_FALSE(read_project_agent_enabled(vault.db(), "null").value());
  EXPECT_FALSE(read_project_agent_enabled(vault.db(), "zero").value());
  EXPECT_FALSE(read_project_agent_enabled(vault.db(), "two").value());
  EXPECT_FALSE(read_project_agent_enabled(vault.db(), "text").has_value());
}

}  // namespace
