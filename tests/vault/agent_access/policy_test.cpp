/*
 * Tests how agent_settings becomes an MCP policy. parse_policy_mode maps a word to Allow, Confirm
 * or Deny. read_mcp_policy reads the guard switch and the write and destructive modes from the
 * settings row. enforce_write_policy uses that policy to grant or refuse a write tool call. Each
 * table case builds a fresh VaultFixture and changes the settings table or its values through SQL.
 * The cases pin the fallbacks: an absent row, column or value takes a default, a wrong type or
 * unknown word takes the stricter choice, and a database failure comes back as a -32603 error, not
 * a refusal.
 */
#include "vault/agent_access/policy.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "vault/agent_access/access_fixture.hpp"

namespace {

using namespace access_test;
using vault::agent_access::enforce_write_policy;
using vault::agent_access::McpPolicy;
using vault::agent_access::parse_policy_mode;
using vault::agent_access::PolicyMode;
using vault::agent_access::read_mcp_policy;
using vault_test::VaultFixture;
using M = PolicyMode;

// Absent or blank text gives the fallback passed in. Trimming also removes the no-break,
// ideographic and paragraph-separator spaces. After trimming and folding, any word other than
// allow, deny or confirm gives Deny, not the fallback.
TEST(ParsePolicyMode, TrimsLowerCasesAndDeniesUnknownWords) {
  const std::pair<std::optional<std::string_view>, PolicyMode> cases[] = {
      {std::nullopt, M::Confirm},
      {"", M::Confirm},
      {" \t\u00a0", M::Confirm},
      {"allow", M::Allow},
      {"  DENY  ", M::Deny},
      {"Deny\t", M::Deny},
      {"Confirm", M::Confirm},
      {"\u3000allow\u2029", M::Allow},
      {"denied", M::Deny},
      {"block", M::Deny},
      {"allow all", M::Deny},
      // Only ASCII letters change case: a dotted capital I is no i.
      {"\u0130gnore", M::Deny},
  };
  for (const auto& [text, expected] : cases) {
    // An absent input is printed as "absent" so the failing row can still be named.
    EXPECT_EQ(parse_policy_mode(text, M::Confirm), expected) << (text ? std::string(*text) : "absent");
  }
}

// Each case runs its setup on a fresh vault and reads the policy; expected is guard on or off,
// then the write mode, then the destructive mode.
TEST(ReadMcpPolicy, EachColumnOnItsOwn) {
  struct Case {
    const char* name;
    std::function<void(VaultFixture&)> setup;
    McpPolicy expected;
  };
  // Builds a setup that runs an UPDATE on the settings row; several cases append an ALTER TABLE
  // after a semicolon to drop a column in the same setup.
  const auto set = [](std::string assignments) {
    return [assignments](VaultFixture& v) { v.exec("UPDATE agent_settings SET " + assignments); };
  };
  // From the cases, the defaults are guard on, writes Allow and destructive Confirm. An empty word
  // takes the default, but an unknown word gives Deny. Where a column is dropped after being set
  // to deny, its default comes back, so each value is read from its own column. Integers 0, 2 and
  // -1 turn the guard off and only 1 leaves it on. A blob, integer or real policy gives Deny, even
  // when the blob's bytes spell allow.
  const Case cases[] = {
      {"NULLs", [](VaultFixture&) {}, {true, M::Allow, M::Confirm}},
      {"no row", [](VaultFixture& v) { v.remove_settings_row(); }, {true, M::Allow, M::Confirm}},
      // A vault older than a column: that column's own default, the others read as they are.
      {"no write column", set("mcp_write_policy = 'deny'; ALTER TABLE agent_settings DROP COLUMN mcp_write_policy"),
       {true, M::Allow, M::Confirm}},
      {"no guard column, write deny",
       set("mcp_write_policy = 'deny'; ALTER TABLE agent_settings DROP COLUMN mcp_prompt_injection_guard_enabled"),
       {true, M::Deny, M::Confirm}},
      {"no destructive column, write deny, guard off",
       set("mcp_write_policy = 'deny', mcp_prompt_injection_guard_enabled = 0; "
           "ALTER TABLE agent_settings DROP COLUMN mcp_destructive_policy"),
       {false, M::Deny, M::Confirm}},
      {"deny in capitals", set("mcp_write_policy = '  DENY  '"), {true, M::Deny, M::Confirm}},
      {"unknown write word", set("mcp_write_policy = 'denied'"), {true, M::Deny, M::Confirm}},
      {"empty write word", set("mcp_write_policy = ''"), {true, M::Allow, M::Confirm}},
      {"empty destructive word", set("mcp_destructive_policy = ''"), {true, M::Allow, M::Confirm}},
      {"destructive allow", set("mcp_destructive_policy = 'Allow'"), {true, M::Allow, M::Allow}},
      {"confirm writes", set("mcp_write_policy = 'confirm'"), {true, M::Confirm, M::Confirm}},
      {"guard 0", set("mcp_prompt_injection_guard_enabled = 0"), {false, M::Allow, M::Confirm}},
      {"guard 2", set("mcp_prompt_injection_guard_enabled = 2"), {false, M::Allow, M::Confirm}},
      {"guard -1", set("mcp_prompt_injection_guard_enabled = -1"), {false, M::Allow, M::Confirm}},
      {"guard 1", set("mcp_prompt_injection_guard_enabled = 1"), {true, M::Allow, M::Confirm}},
      // An unreadable column loosens nothing and leaves the others alone: a guard switch that
      // is not an integer is on, a policy that is not text is Deny.
      {"guard as text, write deny", set("mcp_prompt_injection_guard_enabled = 'on', mcp_write_policy = 'deny'"),
       {true, M::Deny, M::Confirm}},
      {"guard as text off", set("mcp_prompt_injection_guard_enabled = 'off'"), {true, M::Allow, M::Confirm}},
      {"guard as real", set("mcp_prompt_injection_guard_enabled = 0.5"), {true, M::Allow, M::Confirm}},
      {"guard beyond 32 bits", set("mcp_prompt_injection_guard_enabled = 4294967297"), {true, M::Allow, M::Confirm}},
      {"write policy a blob, guard off", set("mcp_write_policy = x'05', mcp_prompt_injection_guard_enabled = 0"),
       {false, M::Deny, M::Confirm}},
      {"write policy 'deny' as a blob", set("mcp_write_policy = CAST('deny' AS BLOB)"), {true, M::Deny, M::Confirm}},
      {"write policy 'allow' as a blob", set("mcp_write_policy = CAST('allow' AS BLOB)"), {true, M::Deny, M::Confirm}},
      {"write policy an integer", set("mcp_write_policy = 1"), {true, M::Deny, M::Confirm}},
      {"write policy a real", set("mcp_write_policy = 1.5"), {true, M::Deny, M::Confirm}},
      {"destructive a blob, write allow", set("mcp_destructive_policy = x'00', mcp_write_policy = 'allow'"),
       {true, M::Allow, M::Deny}},
      // Columns are found by name in any letter case, as SQL names are.
      {"upper case: write deny, guard off",
       [](VaultFixture& v) {
         // Sets the values first, then renames the settings columns to upper case, so the reader
         // has to match column names in any case.
         v.exec("UPDATE agent_settings SET mcp_write_policy = 'deny', mcp_prompt_injection_guard_enabled = 0");
         settings_columns_in_case(v);
       },
       {false, M::Deny, M::Confirm}},
      {"mixed case: write a blob, destructive allow",
       [](VaultFixture& v) {
         v.exec("UPDATE agent_settings SET mcp_write_policy = x'05', mcp_destructive_policy = 'allow'");
         // Passing true gives a mixed-case spelling instead of upper case.
         settings_columns_in_case(v, true);
       },
       {true, M::Deny, M::Allow}},
      {"mixed case, no guard column: guard on",
       [](VaultFixture& v) {
         // Drops the guard column before the renaming, so a default must still be found among the
         // renamed columns.
         v.exec("UPDATE agent_settings SET mcp_write_policy = 'confirm'; "
                "ALTER TABLE agent_settings DROP COLUMN mcp_prompt_injection_guard_enabled");
         settings_columns_in_case(v, true);
       },
       {true, M::Confirm, M::Confirm}},
  };
  for (const auto& c : cases) {
    VaultFixture vault;
    c.setup(vault);
    auto policy = read_mcp_policy(vault.db());
    // A failed read stops the case and prints the database message, instead of comparing an empty
    // result with the expected policy.
    ASSERT_TRUE(policy.has_value()) << c.name << ": " << policy.error().message;
    EXPECT_EQ(*policy, c.expected) << c.name;
  }
}

// A policy that cannot be read is a failure with the database's text, never a policy text.
TEST(EnforceWritePolicy, AnUnreadablePolicyIsAFailureNotARefusal) {
  {
    VaultFixture vault;
    // A missing table makes the read fail, and the answer is -32603 with SQLite's text, not the
    // -32001 a deny policy gives.
    vault.exec("ALTER TABLE agent_settings RENAME TO old_settings");
    auto enforced = enforce_write_policy(vault.db(), "secrets_set", true);
    EXPECT_EQ(enforced ? "ok" : show(enforced.error()), "-32603 Agent settings error: no such table: agent_settings");
  }
  VaultFixture vault;
  // A second connection takes an exclusive lock and the busy timeout drops to 50 ms, so the read
  // gives up quickly with "database is locked". starts_with allows more text after that phrase.
  auto holder = second_connection(vault);
  ASSERT_TRUE(holder.execute_script("BEGIN EXCLUSIVE"));
  sqlite3_busy_timeout(vault.db().handle(), 50);
  auto enforced = enforce_write_policy(vault.db(), "secrets_set", true);
  const std::string answer = enforced ? "ok" : show(enforced.error());
  EXPECT_TRUE(answer.starts_with("-32603 Agent settings error: database is locked")) << answer;
  // Releases the lock before the fixtures are destroyed.
  ASSERT_TRUE(holder.execute_script("ROLLBACK"));
}

// A NULL policy grants like allow. Confirm grants only when confirm is true. Deny refuses whatever
// confirm says, and an unknown word such as read-only does the same.
TEST(EnforceWritePolicy, AllowConfirmDeny) {
  struct Case {
    std::optional<std::string> policy;
    bool confirm;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, false, "ok"},
      {"allow", false, "ok"},
      {"confirm", true, "ok"},
      {"confirm", false, "-32001 Write policy requires confirmation for secrets_set. Retry with confirm=true."},
      {"deny", true, "-32001 Write operations are disabled by MCP policy (tool: secrets_set)."},
      {"deny", false, "-32001 Write operations are disabled by MCP policy (tool: secrets_set)."},
      {"read-only", true, "-32001 Write operations are disabled by MCP policy (tool: secrets_set)."},
  };
  for (const auto& c : cases) {
    VaultFixture vault;
    vault.settings({.mcp_write_policy = c.policy});
    auto enforced = enforce_write_policy(vault.db(), "secrets_set", c.confirm);
    // The printout shows a nullopt policy as NULL, the value that case stores.
    EXPECT_EQ(enforced ? "ok" : show(enforced.error()), c.expected) << c.policy.value_or("NULL") << " " << c.confirm;
  }
  VaultFixture vault;
  vault.settings({.mcp_write_policy = "confirm"});
  // The tool name passed in is placed in the message, shown here with a second tool.
  EXPECT_EQ(enforce_write_policy(vault.db(), "schemas_create", false).error().message,
            "Write policy requires confirmation for schemas_create. Retry with confirm=true.");
}

}  // namespace
