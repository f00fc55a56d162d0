/*
 * Tests write_audit_log. Each call adds one audit_log row with a fresh version-4 id, a SQL-style
 * time, "mcp:" plus the tool name as action, mcp_access as resource type, the resource id as
 * given, and "client=" plus the client name as details. A failed insert comes back as an error
 * carrying SQLite's message.
 */
#include "vault/agent_access/audit.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "vault/agent_access/access_fixture.hpp"

namespace {

using namespace access_test;
using vault::agent_access::write_audit_log;
using vault_test::VaultFixture;

TEST(AuditLog, OneRowPerCall) {
  VaultFixture vault;
  ASSERT_TRUE(write_audit_log(vault.db(), "get_totp", "cred-1", "unknown"));
  // Quotes and a statement in the resource id are stored as plain text, and the table survives the
  // call.
  ASSERT_TRUE(write_audit_log(vault.db(), "search_vault", "it's a 'query'; DROP TABLE audit_log", "cursor"));
  auto statement = vault.db()
                       .prepare("SELECT id, action, resource_type, resource_id, details, created_at FROM audit_log "
                                "ORDER BY rowid")
                       .value();
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // created_at reads as "YYYY-MM-DD HH:MM:SS".
  const std::regex sql_time("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
  std::vector<std::string> rows, ids;
  while (statement.step().value()) {
    const auto row = statement.row();
    ids.push_back(row.text(0).value());
    EXPECT_TRUE(std::regex_match(ids.back(), uuid_v4)) << ids.back();
    EXPECT_TRUE(std::regex_match(row.text(5).value(), sql_time)) << row.text(5).value();
    rows.push_back(row.text(1).value() + "|" + row.text(2).value() + "|" + row.text(3).value() + "|" +
                   row.text(4).value());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"mcp:get_totp|mcp_access|cred-1|client=unknown",
                                            "mcp:search_vault|mcp_access|it's a 'query'; DROP TABLE audit_log|"
                                            "client=cursor"}));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
}

// The caller hands nothing out without its row: a row that cannot be written says why.
TEST(AuditLog, AFailedInsertIsReported) {
  VaultFixture vault;
  vault.exec("DROP TABLE audit_log");
  auto missing = write_audit_log(vault.db(), "get_totp", "cred-1", "unknown");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "no such table: audit_log");
  // The CHECK admits only the action 'x', so the row "mcp:get_totp" is refused and the error
  // repeats the constraint.
  vault.exec("CREATE TABLE audit_log (id TEXT PRIMARY KEY, action TEXT NOT NULL CHECK (action = 'x'), "
             "resource_type TEXT, resource_id TEXT, details TEXT, created_at TEXT)");
  auto refused = write_audit_log(vault.db(), "get_totp", "cred-1", "unknown");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "CHECK constraint failed: action = 'x'");
  // Neither failed call left a row behind.
  EXPECT_EQ(vault.count("audit_log"), 0);
}

}  // namespace
