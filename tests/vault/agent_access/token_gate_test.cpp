/*
 * Tests authenticate_agent_token, which decides from the agent_settings switches and the token's
 * row whether a token text may be used. It also tests the helpers token_hash,
 * read_project_agent_enabled and restricts_nothing. Each case builds a fresh VaultFixture, changes
 * the settings or the token row through SQL, and compares one line of code and message. The cases
 * fix how each switch reads odd values, which token rows count as unusable, and that a failing
 * query is a -32603 error rather than a switch turned off.
 */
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

// The text stored for every token row inserted through token().
constexpr const char* kToken = "kld_agent_gate_token";

// Runs the gate with the clock fixed at kNow and flattens the result to "ok" or code and message.
std::string outcome(VaultFixture& vault) {
  auto passed = authenticate_agent_token(vault.db(), kToken, at(kNow));
  return passed ? "ok" : show(passed.error());
}

// One table row: a label for failures, a setup on a fresh vault, and the expected outcome line.
struct GateCase {
  const char* name;
  std::function<void(VaultFixture&)> setup;
  std::string expected;  // "ok" or "<code> <message>"
};

// Inserts a token row with the given overrides but always with kToken as its text, so outcome
// finds it.
void token(VaultFixture& v, TokenRow row) {
  row.token = kToken;
  v.agent_token(row);
}

// Read from the cases: enabled is off for 0, 2 or NULL, and text there is a -32603 type error.
// Tool access is off for 0, NULL, text, a real or a value beyond 32 bits. mcp_enabled passes at 2
// and is off for 0, NULL, text or a real. Without a settings row the answer is "MCP server is
// disabled". For the token, a NULL revoked is active. Expiry equal to now still passes, and 0 or a
// negative time counts as past. NULL permissions pass, and an expiry stored as text is a Database
// error, not an Agent settings error.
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
      // Columns are found by name in any letter case, as SQL names are.
      {"columns in upper case", [&](VaultFixture& v) { active(v); settings_columns_in_case(v); }, "ok"},
      {"enabled 0, upper case",
       [&](VaultFixture& v) { active(v); v.settings({.enabled = 0}); settings_columns_in_case(v); },
       "-32001 Agent bridge is disabled in settings"},
      {"tool access as text, upper case",
       [&](VaultFixture& v) {
         active(v);
         v.exec("UPDATE agent_settings SET agent_tool_access_enabled = 'on'");
         settings_columns_in_case(v);
       },
       "-32001 Agentic tool access is disabled in settings"},
      {"mcp 0, mixed case",
       [&](VaultFixture& v) { active(v); v.settings({.mcp_enabled = 0}); settings_columns_in_case(v, true); },
       "-32001 MCP server is disabled in settings"},
      {"mcp 2, mixed case",
       [&](VaultFixture& v) { active(v); v.settings({.mcp_enabled = 2}); settings_columns_in_case(v, true); }, "ok"},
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
      {"expiry as text",
       [](VaultFixture& v) { token(v, {}); v.exec("UPDATE agent_tokens SET expires_at = 'never'"); },
       "-32603 Database error: mismatched types; column \"expires_at\" holds TEXT, expected INTEGER"},
  };
  // Each case gets its own vault, so no setup leaks into the next.
  for (const auto& c : cases) {
    VaultFixture vault;
    c.setup(vault);
    EXPECT_EQ(outcome(vault), c.expected) << c.name;
  }
}

// A row the checks could not name in what they write (use count, tracking, revocation,
// anomalies) is no token at all.
TEST(TokenGate, ARowWithoutAnIdentityIsRefused) {
  // The column's TEXT affinity stores numbers as text; only a blob stays another form.
  const char* ids[] = {"NULL", "''", "x'7431'", "x''"};
  // Each value leaves a row the gate answers with "Invalid token", a different message from the
  // one an unknown text gets.
  for (const char* id : ids) {
    VaultFixture vault;
    token(vault, {});
    vault.exec(std::string("UPDATE agent_tokens SET id = ") + id);
    EXPECT_EQ(outcome(vault), "-32001 Invalid token") << id;
  }
}

// Restrictions this server has no means to enforce refuse the token; the shapes that mean "no
// limit" let it through.
TEST(TokenGate, RestrictionsItCannotEnforceRefuseTheToken) {
  // Each of these stored values counts as a restriction: address or key patterns, JSON null or an
  // object, a list holding anything, plain numbers, blobs, and an empty list with more text after
  // it.
  const char* restricting[] = {"'[\"10.0.0.1\"]'", "'10.0.0.0/8'", "'API_*'", "'null'", "'{}'", "'[\"\"]'",
                               "0", "1", "x'00'", "'[ 1 ]'",
                               // Read whole: a NUL byte, or anything after the value, is no empty list.
                               "'[]' || char(0) || '[\"10.1.2.3\"]'", "'[]' || char(0)", "char(0)", "'[] []'",
                               "'[] x'"};
  // The only "no limit" forms: NULL, empty or blank text, and an empty list, padded or not.
  const char* unrestricted[] = {"NULL", "''", "'   '", "'\t\n'", "'[]'", "' [ ] '"};
  // Each of the three columns is tested alone on a fresh row, and the refusal names the column
  // that blocked the token.
  for (const char* column : {"ip_whitelist", "secret_key_filter", "schema_type_filter"}) {
    for (const char* value : restricting) {
      VaultFixture vault;
      token(vault, {});
      vault.exec(std::string("UPDATE agent_tokens SET ") + column + " = " + value);
      EXPECT_EQ(outcome(vault), std::string("-32001 Token restriction '") + column +
                                    "' cannot be enforced by this server; remove it in the desktop application to "
                                    "use this token")
          << column << " = " << value;
    }
    for (const char* value : unrestricted) {
      VaultFixture vault;
      token(vault, {});
      vault.exec(std::string("UPDATE agent_tokens SET ") + column + " = " + value);
      EXPECT_EQ(outcome(vault), "ok") << column << " = " << value;
    }
  }
}

// The permissions returned equal parse_permissions run on the stored text, so callers see the same
// set.
TEST(TokenGate, ReturnsTheParsedPermissions) {
  VaultFixture vault;
  token(vault, {.permissions = "rw, tooling"});
  auto gated = authenticate_agent_token(vault.db(), kToken, at(kNow));
  ASSERT_TRUE(gated.has_value());
  EXPECT_EQ(gated->permissions, vault::agent_permissions::parse_permissions("rw, tooling"));
}

// Passing the gate, even with a global-scope token, changes no use count or last-use time and adds
// no project-access or anomaly rows.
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
  // Surrounding white space, other letter case or a prefix of the text all give the unknown-token
  // message, so the text reaches the lookup untrimmed and unfolded.
  for (const char* other : {" kld_agent_gate_token", "kld_agent_gate_token\n", "KLD_AGENT_GATE_TOKEN", "kld_agent_gate"}) {
    auto refused = authenticate_agent_token(vault.db(), other, at(kNow));
    ASSERT_FALSE(refused.has_value()) << other;
    EXPECT_EQ(refused.error().message, "Invalid or expired token");
  }
}

// The lower-case hexadecimal SHA-256 of the whole text.
TEST(TokenHash, IsTheLowerCaseHexDigestOfTheText) {
  // SHA-256 of "abc".
  EXPECT_EQ(vault::agent_access::token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Each switch is read on its own: a vault older than a column reads that column's own default,
// and a query that fails says so instead of reading as "off".
TEST(Switches, EachColumnOnItsOwnAndFailuresAreNotRefusals) {
  // Dropping agent_tool_access_enabled reads as on, and dropping mcp_enabled reads as off.
  // Dropping enabled is an error, and without the table every read fails with the database text.
  const std::pair<const char*, std::string> cases[] = {
      {"ALTER TABLE agent_settings DROP COLUMN agent_tool_access_enabled", "ok"},
      {"ALTER TABLE agent_settings DROP COLUMN mcp_enabled", "-32001 MCP server is disabled in settings"},
      {"ALTER TABLE agent_settings DROP COLUMN enabled", "-32603 Agent settings error: no such column: enabled"},
      {"DROP TABLE agent_settings", "-32603 Agent settings error: no such table: agent_settings"},
  };
  for (const auto& [change, expected] : cases) {
    VaultFixture vault;
    token(vault, {});
    vault.exec(change);
    EXPECT_EQ(outcome(vault), expected) << change;
  }
}

TEST(Switches, ALockedVaultIsAFailureNotASwitchOff) {
  VaultFixture vault;
  token(vault, {});
  auto holder = second_connection(vault);
  // An exclusive lock on a second connection and a 50 ms busy timeout make the switch read fail
  // fast; the lock is released afterwards.
  ASSERT_TRUE(holder.execute_script("BEGIN EXCLUSIVE"));
  sqlite3_busy_timeout(vault.db().handle(), 50);
  const std::string answer = outcome(vault);
  EXPECT_TRUE(answer.starts_with("-32603 Agent settings error: database is locked")) << answer;
  ASSERT_TRUE(holder.execute_script("ROLLBACK"));
}

TEST(Switches, ProjectSwitchByValue) {
  VaultFixture vault;
  // A project with the fixture's default and a project missing from the table read as enabled.
  // NULL, 0 and 2 read as disabled, and a text value gives no result at all.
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

// A restriction text limits nothing only when it is blank or an empty JSON list by JSON's own
// rules: its four white-space characters around and inside the brackets, nothing else.
TEST(RestrictsNothing, OnlyABlankTextOrAnEmptyJsonList) {
  using vault::agent_access::restricts_nothing;
  const std::string_view nothing[] = {"", " ", "\t\r\n", "[]", " [] ", "[ \n ]", "\r\n[\t]\n"};
  // String views with explicit lengths keep their NUL bytes. A byte-order mark, a no-break space,
  // a vertical tab and a form feed all count as content.
  const std::string_view something[] = {
      std::string_view("[\0]", 3), std::string_view("\0", 1), "\xEF\xBB\xBF[]", "[]\xC2\xA0", "\v", "[1]",
      "[] []", "[", "]", "][", "{}", "null", "\"\"", "[\f]"};
  // PrintToString shows control bytes escaped, so the failing text is readable in the message.
  for (const std::string_view text : nothing) EXPECT_TRUE(restricts_nothing(text)) << testing::PrintToString(std::string(text));
  for (const std::string_view text : something) EXPECT_FALSE(restricts_nothing(text)) << testing::PrintToString(std::string(text));
}

}  // namespace
