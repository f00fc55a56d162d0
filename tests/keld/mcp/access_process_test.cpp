// Agent access control as a client meets it through keld mcp: the calls it sends at once go
// through the checks together, and nothing is answered that the vault has not recorded.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "mcp_child.hpp"
#include "mcp_process.hpp"

namespace {

using namespace mcp_test;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kPatience = 60s;

std::string tool_call(int id, const std::string& tool, const json& arguments) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}}
             .dump() +
         "\n";
}

std::unique_ptr<McpChild> started(const std::string& db_path) {
  auto child = std::make_unique<McpChild>(std::vector<std::string>{"mcp", "--token", kToken, "--db-path", db_path},
                                          vault_test::VaultFixture::with_key_env(test_support::base_env()));
  EXPECT_TRUE(child->write(handshake()));
  EXPECT_TRUE(child->read_line(kPatience).has_value());
  return child;
}

// The first column of the first row, as text.
std::string read_value(vault_test::VaultFixture& vault, const std::string& sql) {
  auto statement = vault.db().prepare(sql).value();
  if (!statement.step().value()) return "no row";
  const unsigned char* text = sqlite3_column_text(statement.handle(), 0);
  return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// Sends the calls in one write and reads their replies: how many were answered with a result,
// and the error messages of the others.
struct Replies {
  int answered = 0;
  std::multiset<std::string> errors;
};
Replies send_at_once(McpChild& child, const std::string& lines, int count) {
  EXPECT_TRUE(child.write(lines));
  Replies replies;
  for (int i = 0; i < count; ++i) {
    const auto line = child.read_line(kPatience);
    if (!line) {
      ADD_FAILURE() << "reply " << i << " never came";
      break;
    }
    const json reply = json::parse(*line);
    if (reply.contains("result")) {
      ++replies.answered;
    } else {
      replies.errors.insert(reply["error"]["message"].get<std::string>());
    }
  }
  return replies;
}

// A global token, automatic revocation on: after it has listed the secrets of `before` projects,
// calls for one more project, sent in one write, pass through the checks together. The first
// trips the anomaly rule and revokes the token in its own check's transaction; it and every call
// after it are refused, and no value of that project is exported.
TEST(McpAccessProcess, NoCallIsAnsweredOnceItsTrackingRevokesTheToken) {
  struct Case {
    int threshold;
    int before;
    int calls;
  };
  for (const Case c : {Case{3, 3, 20}, Case{1, 1, 30}}) {
    SCOPED_TRACE("threshold " + std::to_string(c.threshold));
    vault_test::VaultFixture vault;
    for (int p = 1; p <= c.before + 1; ++p) {
      vault.project({.id = "p" + std::to_string(p)});
      vault.secret({.project_id = "p" + std::to_string(p), .key_name = "API_KEY", .value = "value-of-p" + std::to_string(p)});
    }
    vault.agent_token({.token = kToken, .id = "t1", .permissions = "r", .scope_type = "global"});
    vault.settings({.agent_auto_revoke_on_anomaly = 1, .agent_anomaly_project_threshold = c.threshold});
    auto child = started(vault.path().string());
    for (int p = 1; p <= c.before; ++p) {
      const auto listed = send_at_once(*child, tool_call(p, "secrets_list", {{"project_id", "p" + std::to_string(p)}}), 1);
      ASSERT_EQ(listed.answered, 1) << "p" << p;
    }
    std::string burst;
    const std::string last = "p" + std::to_string(c.before + 1);
    for (int i = 0; i < c.calls; ++i) burst += tool_call(100 + i, "env_export", {{"project_id", last}, {"format", "dotenv"}});
    const auto replies = send_at_once(*child, burst, c.calls);
    EXPECT_EQ(replies.answered, 0);
    EXPECT_EQ(replies.errors.count("Invalid token"), 1u);
    EXPECT_EQ(replies.errors.count("Invalid or expired token"), static_cast<std::size_t>(c.calls - 1));
    EXPECT_EQ(vault.count("agent_anomalies"), 1);
    child->close_stdin();
    EXPECT_EQ(child->wait(kPatience), 0);
    EXPECT_EQ(read_value(vault, "SELECT revoked || '|' || revoked_by || '|' || use_count FROM agent_tokens"),
              "1|anomaly_engine|" + std::to_string(c.before));
  }
}

// A password-vault call answers only once its audit row is committed. Where the row cannot be
// written, the call is refused with the database's text and no password or code is handed out.
TEST(McpAccessProcess, AVaultCallWhoseAuditRowCannotBeWrittenHandsNothingOut) {
  const auto vault_with_credential = [](vault_test::VaultFixture& vault) {
    vault.agent_token({.token = kToken, .id = "t1", .permissions = "keldris:passwords:read"});
    vault.password({.id = "c1", .name = "Mail", .password = "hunter2-secret", .totp_secret = "JBSWY3DPEHPK3PXP"});
  };
  const std::string calls = tool_call(1, "get_credential", {{"credential_id", "c1"}}) +
                            tool_call(2, "get_totp", {{"credential_id", "c1"}}) +
                            tool_call(3, "list_credentials", json::object()) +
                            tool_call(4, "search_vault", {{"query", "Mail"}});
  {
    SCOPED_TRACE("audit table refuses the row");
    vault_test::VaultFixture vault;
    vault_with_credential(vault);
    vault.exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    auto child = started(vault.path().string());
    const auto replies = send_at_once(*child, calls, 4);
    EXPECT_EQ(replies.answered, 0);
    EXPECT_EQ(replies.errors.count("Database error: audit refused"), 4u);
    child->close_stdin();
    EXPECT_EQ(child->wait(kPatience), 0);
  }
  // With a row that can be written, every call answered has its row.
  vault_test::VaultFixture vault;
  vault_with_credential(vault);
  auto child = started(vault.path().string());
  const auto replies = send_at_once(*child, calls, 4);
  EXPECT_EQ(replies.answered, 4);
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
  EXPECT_EQ(vault.count("audit_log"), 4);
}

// The vault on a full disk (here: every write of a revocation or an anomaly row fails, as one
// does when the disk has no room): the call that breaks the token's scope asks for its automatic
// revocation, which cannot be written. The server has decided, so it refuses the token from then
// on; once there is room again, its next call of the token writes the revocation, and another
// server meets a revoked token.
TEST(McpAccessProcess, ARevocationThatCannotBeWrittenIsKeptAndWrittenOnceThereIsRoom) {
  vault_test::VaultFixture vault;
  vault.project({.id = "p1"}).project({.id = "p2"});
  vault.secret({.project_id = "p1", .key_name = "API_KEY", .value = "value-of-p1"});
  vault.agent_token({.token = kToken, .id = "t1", .project_id = "p1", .permissions = "r"});
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  vault.exec(
      "CREATE TABLE disk (full INTEGER); INSERT INTO disk VALUES (1); "
      "CREATE TRIGGER no_room_to_revoke BEFORE UPDATE OF revoked ON agent_tokens WHEN (SELECT full FROM disk) "
      "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END; "
      "CREATE TRIGGER no_room_for_anomalies BEFORE INSERT ON agent_anomalies WHEN (SELECT full FROM disk) "
      "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  const auto list = [](int id, const char* project) { return tool_call(id, "secrets_list", {{"project_id", project}}); };
  auto child = started(vault.path().string());
  auto replies = send_at_once(*child, list(1, "p2"), 1);
  EXPECT_EQ(replies.errors, std::multiset<std::string>{"Token does not have access to this project"});
  EXPECT_EQ(read_value(vault, "SELECT revoked FROM agent_tokens"), "0");

  replies = send_at_once(*child, list(2, "p1") + list(3, "p1"), 2);
  EXPECT_EQ(replies.answered, 0);
  EXPECT_EQ(replies.errors.count("Invalid or expired token"), 2u);
  EXPECT_EQ(read_value(vault, "SELECT revoked FROM agent_tokens"), "0");

  vault.exec("UPDATE disk SET full = 0");
  replies = send_at_once(*child, list(4, "p1"), 1);
  EXPECT_EQ(replies.errors, std::multiset<std::string>{"Invalid or expired token"});
  EXPECT_EQ(read_value(vault, "SELECT revoked || '|' || revoked_by || '|' || use_count FROM agent_tokens"),
            "1|anomaly_engine|0");
  EXPECT_EQ(read_value(vault, "SELECT anomaly_type || '|' || action_taken FROM agent_anomalies"),
            "unauthorized_project_access_attempt|token_revoked");
  // Written once: later calls find nothing left to write.
  replies = send_at_once(*child, list(5, "p1"), 1);
  EXPECT_EQ(replies.errors, std::multiset<std::string>{"Invalid or expired token"});
  EXPECT_EQ(vault.count("agent_anomalies"), 1);
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);

  auto another = started(vault.path().string());
  replies = send_at_once(*another, list(1, "p1"), 1);
  EXPECT_EQ(replies.errors, std::multiset<std::string>{"Invalid or expired token"});
  another->close_stdin();
  EXPECT_EQ(another->wait(kPatience), 0);
}

}  // namespace
