/*
 * Tests of the text replies the secret tools send back. status_report renders StatusFacts line by
 * line, including a token line that depends on revocation and days left. The list and inject
 * replies format counts and names. The tests pin exact strings, including which lines are left out
 * when the pool or token is absent.
 */
#include "vault/mcp/secrets/secret_tool_replies.hpp"

#include <gtest/gtest.h>

namespace {

using vault::mcp::StatusFacts;

// Facts under which every status line prints: connected, unlocked, token configured and found, and
// a policy set. Only the token row and the time vary between callers.
StatusFacts with_token(StatusFacts::TokenRow row, std::int64_t now) {
  StatusFacts facts;
  facts.database = StatusFacts::Database::Connected;
  facts.vault_unlocked = true;
  facts.token_configured = true;
  facts.token_lookup = std::optional<StatusFacts::TokenRow>(std::move(row));
  facts.policy = StatusFacts::Policy{"allow", "confirm", true};
  facts.now = now;
  return facts;
}

// Days left is (expires_at − now) / 86400 rounded down: 86399 gives 0 and 30.5 days gives 30.
// Expiry equal to now is still valid, while now − 1 is expired. Any non-zero revoked value beats
// expiry, and the maximum gives (max − now) / 86400 = 106751991147624 with no overflow.
TEST(StatusReport, TokenStatusLineByRevocationAndExpiry) {
  constexpr std::int64_t now = 1'700'000'000;
  struct Case {
    std::optional<std::int64_t> expires_at;
    std::optional<std::int32_t> revoked;
    const char* line;
  };
  const Case cases[] = {
      {now + 86400 * 10, 1, "Token Status: REVOKED"},
      {std::nullopt, 2, "Token Status: REVOKED"},
      {std::nullopt, 0, "Token Status: VALID (no expiry)"},
      {std::nullopt, std::nullopt, "Token Status: VALID (no expiry)"},
      {now, std::nullopt, "Token Status: VALID (0 days left)"},
      {now + 86399, 0, "Token Status: VALID (0 days left)"},
      {now + 86400, 0, "Token Status: VALID (1 days left)"},
      {now + 86400 * 30 + 43200, 0, "Token Status: VALID (30 days left)"},
      {now - 1, 0, "Token Status: EXPIRED"},
      {std::numeric_limits<std::int64_t>::max(), 0, "Token Status: VALID (106751991147624 days left)"},
  };
  for (const auto& c : cases) {
    const auto report = vault::mcp::status_report(with_token({"rw", c.expires_at, c.revoked}, now));
    EXPECT_EQ(report,
              std::string("MCP Server: keldris v2.2.0\nDatabase: Connected\nVault: Unlocked\n"
                          "Token: Found (permissions: rw)\n") +
                  c.line + "\nWrite Policy: allow\nDestructive Policy: confirm\nPrompt Guard: enabled");
  }
}

// With the database not initialized and the vault locked, the report stops after the Vault line
// even though a token is configured. A lookup holding an empty optional reads as "Invalid or not
// found". An unconfigured token prints "Not configured" straight after the Vault line.
TEST(StatusReport, LinesLeftOutWithoutPoolOrToken) {
  StatusFacts no_pool;
  no_pool.token_configured = true;
  EXPECT_EQ(vault::mcp::status_report(no_pool),
            "MCP Server: keldris v2.2.0\nDatabase: Not initialized\nVault: Locked (start Keldris app to unlock)");

  StatusFacts not_found = with_token({}, 0);
  not_found.token_lookup = std::optional<StatusFacts::TokenRow>();
  not_found.database = StatusFacts::Database::ConnectionError;
  not_found.policy = StatusFacts::Policy{"deny", "allow", false};
  EXPECT_EQ(vault::mcp::status_report(not_found),
            "MCP Server: keldris v2.2.0\nDatabase: Connection error\nVault: Unlocked\nToken: Invalid or not found\n"
            "Write Policy: deny\nDestructive Policy: allow\nPrompt Guard: disabled");

  StatusFacts no_token = with_token({}, 0);
  no_token.token_configured = false;
  no_token.token_lookup.reset();
  EXPECT_EQ(vault::mcp::status_report(no_token).find("Token: Not configured\nWrite Policy: allow"),
            std::string("MCP Server: keldris v2.2.0\nDatabase: Connected\nVault: Unlocked\n").size());
}

// "secrets" stays plural even for a count of 1. A secret's type is shown in parentheses when
// present, and list lines are joined by \n with none after the last one.
TEST(SecretReplies, CountsAreAlwaysPluralAndListsHaveNoFinalLineFeed) {
  EXPECT_EQ(vault::mcp::secrets_list_reply({}), "No secrets found in this project.");
  EXPECT_EQ(vault::mcp::secrets_list_reply({{"A", std::nullopt}}), "Found 1 secrets in project:\n- A");
  EXPECT_EQ(vault::mcp::secrets_list_reply({{"A", "env_var"}, {"b", std::nullopt}}),
            "Found 2 secrets in project:\n- A (env_var)\n- b");
  EXPECT_EQ(vault::mcp::env_inject_reply(0, {}), "Successfully injected 0 secrets to environment variables.");
  EXPECT_EQ(vault::mcp::env_inject_reply(1, {"A", "C"}), "Injected 1 secrets. Failed to decrypt: A, C");
  EXPECT_EQ(vault::mcp::projects_list_reply({}), "No accessible projects found for this token.");
  EXPECT_EQ(vault::mcp::projects_list_reply({{"id-a", "a"}, {"id-b", "b"}}),
            "Available projects (2):\n- a (ID: id-a)\n- b (ID: id-b)");
}

}  // namespace
