// Agent access control as a client meets it through keld mcp: the calls it sends at once go
// through the checks together, and nothing is answered that the vault has not recorded.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "mcp_child.hpp"
#include "mcp_process.hpp"
#include "support/process.hpp"

namespace {

using namespace mcp_test;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kPatience = 60s;

std::unique_ptr<McpChild> started(const std::string& db_path) {
  auto child = std::make_unique<McpChild>(std::vector<std::string>{"mcp", "--token", kToken, "--db-path", db_path},
                                          vault_test::VaultFixture::with_key_env(test_support::base_env()));
  EXPECT_TRUE(child->write(handshake()));
  EXPECT_TRUE(child->read_line(kPatience).has_value());
  return child;
}

// The first column of the first row, as text. The server may be writing meanwhile: the read
// waits for its lock, as the desktop application's would.
std::string read_value(vault_test::VaultFixture& vault, const std::string& sql) {
  sqlite3_busy_timeout(vault.db().handle(), 10000);
  auto statement = vault.db().prepare(sql).value();
  if (!statement.step().value()) return "no row";
  const unsigned char* text = sqlite3_column_text(statement.handle(), 0);
  return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// Waits (with a generous deadline) until the first column of `sql` reads `expected`; what it read last.
std::string wait_for_value(vault_test::VaultFixture& vault, const std::string& sql, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::string read = read_value(vault, sql);
  while (read != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    read = read_value(vault, sql);
  }
  return read;
}

// Sends the calls in one write and reads their replies: how many were answered with a result,
// and the error messages of the others.
struct Replies {
  int answered = 0;
  std::multiset<std::string> errors;
};
Replies send_at_once(McpChild& child, const std::string& lines, int count) {
  Replies replies;
  for (const auto& [id, reply] : replies_by_id(child, lines, count)) {
    if (reply.ok) {
      ++replies.answered;
    } else {
      replies.errors.insert(reply.error);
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

// A token of project p1 with automatic revocation on, and p2 outside its scope: a call for p2
// decides its revocation.
struct StrayingTokenVault : vault_test::VaultFixture {
  StrayingTokenVault() {
    project({.id = "p1"}).project({.id = "p2"});
    agent_token({.token = kToken, .id = "t1", .project_id = "p1", .permissions = "r"});
    settings({.agent_auto_revoke_on_anomaly = 1});
  }
};

// The vault on a full disk (here: every write of a revocation or an anomaly row fails, as one
// does when the disk has no room): the call that breaks the token's scope asks for its automatic
// revocation, which cannot be written. The server has decided, so it refuses the token from then
// on; once there is room again, it writes the revocation by itself within a few seconds, with no
// further call, and another server meets a revoked token.
TEST(McpAccessProcess, ARevocationThatCannotBeWrittenIsKeptAndWrittenOnceThereIsRoom) {
  StrayingTokenVault vault;
  vault.secret({.project_id = "p1", .key_name = "API_KEY", .value = "value-of-p1"});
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

  sqlite3_busy_timeout(vault.db().handle(), 10000);
  vault.exec("UPDATE disk SET full = 0");
  EXPECT_EQ(wait_for_value(vault, "SELECT revoked || '|' || revoked_by || '|' || use_count FROM agent_tokens",
                           "1|anomaly_engine|0"),
            "1|anomaly_engine|0");
  replies = send_at_once(*child, list(4, "p1"), 1);
  EXPECT_EQ(replies.errors, std::multiset<std::string>{"Invalid or expired token"});
  // The row is the attempt's next statement, a transaction of its own after the revocation's.
  const std::string row = "unauthorized_project_access_attempt|token_revoked";
  EXPECT_EQ(wait_for_value(vault, "SELECT anomaly_type || '|' || action_taken FROM agent_anomalies", row), row);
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

// What the server said on standard error holds `text` exactly once.
void said_once(const McpChild& child, const std::string& text) {
  const std::string& err = child.err();
  EXPECT_NE(err.find(text), std::string::npos) << err;
  EXPECT_EQ(err.find(text), err.rfind(text)) << err;
}

// A decided revocation lands whatever the vault does with its anomaly row: here the row is
// refused by rolling the whole transaction back, and the first revoking UPDATE is refused for want
// of room. The call still answers its own refusal; once there is room, the server writes the
// revocation by itself, with no further call, and another server meets a revoked token. The row's
// refusal, which waiting will not change, is said once on standard error.
TEST(McpAccessProcess, ADecidedRevocationLandsWhenItsAnomalyRowIsRefused) {
  StrayingTokenVault vault;
  vault.exec(
      "CREATE TABLE disk (full INTEGER); INSERT INTO disk VALUES (1); "
      "CREATE TRIGGER no_room_to_revoke BEFORE UPDATE OF revoked ON agent_tokens WHEN (SELECT full FROM disk) "
      "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END; "
      "CREATE TRIGGER refuse_row BEFORE INSERT ON agent_anomalies BEGIN SELECT RAISE(ROLLBACK, 'row refused'); END");
  const auto list = [](int id, const char* project) { return tool_call(id, "secrets_list", {{"project_id", project}}); };
  auto child = started(vault.path().string());
  const auto replies = send_at_once(*child, list(1, "p2"), 1);
  EXPECT_EQ(replies.errors, std::multiset<std::string>{"Token does not have access to this project"});
  EXPECT_EQ(read_value(vault, "SELECT revoked FROM agent_tokens"), "0");

  sqlite3_busy_timeout(vault.db().handle(), 10000);
  vault.exec("UPDATE disk SET full = 0");
  EXPECT_EQ(wait_for_value(vault, "SELECT revoked || '|' || revoked_by FROM agent_tokens", "1|anomaly_engine"),
            "1|anomaly_engine");
  EXPECT_EQ(vault.count("agent_anomalies"), 0);

  auto another = started(vault.path().string());
  EXPECT_EQ(send_at_once(*another, list(1, "p1"), 1).errors, std::multiset<std::string>{"Invalid or expired token"});
  another->close_stdin();
  EXPECT_EQ(another->wait(kPatience), 0);
  // Let the row be tried again before the server ends.
  std::this_thread::sleep_for(3s);
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
  said_once(*child, "The vault refused the anomaly row of the revoked agent token");
  said_once(*child, "The vault refused the anomaly row of the revoked agent token; it is tried again, at longest "
                    "once a minute: row refused");
}

// Only the revoking UPDATE is refused (no room), the anomaly row could be written: the row is not
// written without the revocation, so a server that ends before there is room leaves no row that
// says the token was revoked while it still works. The refusal is said once.
TEST(McpAccessProcess, NoAnomalyRowSaysRevokedForATokenThatStillWorks) {
  StrayingTokenVault vault;
  vault.exec(
      "CREATE TRIGGER no_room_to_revoke BEFORE UPDATE OF revoked ON agent_tokens "
      "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  auto child = started(vault.path().string());
  const auto replies = send_at_once(*child, tool_call(1, "secrets_list", {{"project_id", "p2"}}), 1);
  EXPECT_EQ(replies.errors, std::multiset<std::string>{"Token does not have access to this project"});
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
  EXPECT_EQ(read_value(vault, "SELECT revoked FROM agent_tokens"), "0");
  EXPECT_EQ(read_value(vault, "SELECT count(*) FROM agent_anomalies WHERE action_taken = 'token_revoked'"), "0");
  said_once(*child,
            "The vault refused to revoke this server's agent token; the server refuses the token and tries again "
            "every second: database or disk is full");
}

// A revocation that cannot be written while a reader holds the vault open (a long read of the
// desktop application) is tried again without keeping other readers out: each attempt gives up
// its wait for the lock after a moment, so a new reader that waits up to 2 s always gets in.
// Once the long read ends, the revocation lands.
TEST(McpAccessProcess, ARevocationTriedAgainLeavesTheVaultsReadersAlone) {
  StrayingTokenVault vault;
  auto child = started(vault.path().string());
  auto long_reader = vault::db::Connection::open(vault.path().string()).value();
  ASSERT_TRUE(long_reader.execute_script("BEGIN; SELECT count(*) FROM agent_tokens;"));
  // The call's transaction cannot commit past the reader: it is answered with that, and its
  // revocation is kept to be written again.
  const auto replies = send_at_once(*child, tool_call(1, "secrets_list", {{"project_id", "p2"}}), 1);
  ASSERT_EQ(replies.errors.size(), 1u);
  EXPECT_TRUE(replies.errors.begin()->starts_with("Database error: database is locked")) << *replies.errors.begin();

  // Readers of another process (in this one they would share the long reader's lock).
  for (int i = 0; i < 20; ++i) {
    const auto read = test_support::run_program(
        "/usr/bin/sqlite3", {"-cmd", ".timeout 2000", vault.path().string(), "SELECT count(*) FROM agent_tokens"});
    EXPECT_EQ(read.status, 0) << "read " << i << ": " << read.err;
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(read_value(vault, "SELECT revoked FROM agent_tokens"), "0");
  ASSERT_TRUE(long_reader.execute_script("COMMIT"));
  EXPECT_EQ(wait_for_value(vault, "SELECT revoked FROM agent_tokens", "1"), "1");
  const std::string row = "unauthorized_project_access_attempt|token_revoked";
  EXPECT_EQ(wait_for_value(vault, "SELECT anomaly_type || '|' || action_taken FROM agent_anomalies", row), row);
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
}

// A password-vault call whose audit row leaves a deferred foreign key outstanding (a trigger
// records the credential asked for, which must exist) fails alone: the other calls in flight
// with it commit and are answered, each with its row.
TEST(McpAccessProcess, AnAuditRowThatBreaksADeferredConstraintFailsOnlyItsOwnCall) {
  vault_test::VaultFixture vault;
  vault.agent_token({.token = kToken, .id = "t1", .permissions = "keldris:passwords:read"});
  vault.password({.id = "c1", .name = "Mail", .password = "hunter2-secret", .totp_secret = "JBSWY3DPEHPK3PXP"});
  vault.exec(
      "CREATE TABLE asked_for (credential_id TEXT REFERENCES passwords(password_id) DEFERRABLE INITIALLY DEFERRED); "
      "CREATE TRIGGER audit_asked_for AFTER INSERT ON audit_log WHEN NEW.action = 'mcp:get_credential' "
      "BEGIN INSERT INTO asked_for VALUES (NEW.resource_id); END");
  auto child = started(vault.path().string());
  std::string burst;
  for (int i = 0; i < 16; ++i) {
    burst += i == 5 ? tool_call(i, "get_credential", {{"credential_id", "gone"}})
                    : tool_call(i, i % 2 ? "get_totp" : "get_credential", {{"credential_id", "c1"}});
  }
  const auto replies = replies_by_id(*child, burst, 16);
  ASSERT_EQ(replies.size(), 16u);
  for (const auto& [id, reply] : replies) {
    if (id == 5) {
      EXPECT_EQ(reply.error, "Database error: FOREIGN KEY constraint failed");
    } else {
      EXPECT_TRUE(reply.ok) << id << " " << reply.error;
    }
  }
  EXPECT_EQ(vault.count("audit_log"), 15);
  EXPECT_EQ(read_value(vault, "SELECT count(*) FROM audit_log WHERE resource_id = 'gone'"), "0");
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
}

}  // namespace

namespace {

using namespace mcp_test;
using namespace std::chrono_literals;
using nlohmann::json;

bool stored(vault_test::VaultFixture& vault, const std::string& project, const std::string& key) {
  return read_value(vault, "SELECT count(*) FROM secrets WHERE project_id = '" + project + "' AND key_name = '" +
                               key + "'") == "1";
}

// SQLite rolls the whole transaction back in the middle of a call (a trigger's RAISE(ROLLBACK)
// shows what a full disk or an I/O error does): the call is answered with that failure, and so is
// every other call of its group; nothing any of them wrote stays (no value, no use count, no
// tracking row), and nothing runs in autocommit after it. Calls of other groups are untouched.
// Two places: the anomaly row a granted call records on its way (a global token's new project
// past the threshold), and inside a tool's own work (the value's INSERT).
TEST(McpAccessProcess, ATransactionLostInTheMiddleOfACallKeepsNothingOfItsGroup) {
  struct Case {
    const char* where;
    const char* trigger;
    const char* lost_project;  // secrets_set calls into it lose the transaction
  };
  const Case cases[] = {
      {"anomaly row", "CREATE TRIGGER lose BEFORE INSERT ON agent_anomalies BEGIN SELECT RAISE(ROLLBACK, 'lost at the anomaly'); END",
       "p3"},
      {"tool work", "CREATE TRIGGER lose BEFORE INSERT ON secrets WHEN NEW.project_id = 'p3' BEGIN "
                    "SELECT RAISE(ROLLBACK, 'lost in the work'); END",
       "p3"},
  };
  for (const Case& c : cases) {
    for (const int in_flight : {1, 16}) {
      SCOPED_TRACE(std::string(c.where) + ", " + std::to_string(in_flight) + " in flight");
      vault_test::VaultFixture vault;
      for (const char* p : {"p1", "p2", "p3"}) vault.project({.id = p});
      vault.agent_token({.token = kToken, .id = "t1", .permissions = "rw", .scope_type = "global"});
      vault.settings({.mcp_write_policy = "allow", .agent_anomaly_project_threshold = 1});
      auto child = started(vault.path().string());
      // p1 is the token's project from before: no anomaly for it.
      ASSERT_TRUE(replies_by_id(*child, tool_call(1, "secrets_set", {{"project_id", "p1"}, {"key", "FIRST"}, {"value", "v"}}), 1)[1].ok);
      vault.exec(c.trigger);
      const std::string expected = std::string("Database error: ") +
                                   (std::string(c.where) == "anomaly row" ? "lost at the anomaly" : "lost in the work");
      std::string burst;
      std::map<int, std::pair<std::string, std::string>> target;  // id -> project, key
      for (int i = 0; i < in_flight; ++i) {
        const int id = 100 + i;
        const std::string project = i % 4 == 0 ? c.lost_project : "p1";
        target[id] = {project, "K" + std::to_string(i)};
        burst += tool_call(id, "secrets_set", {{"project_id", project}, {"key", target[id].second}, {"value", "v"}});
      }
      const auto replies = replies_by_id(*child, burst, in_flight);
      int answered = 0;
      for (const auto& [id, reply] : replies) {
        const auto& [project, key] = target.at(id);
        EXPECT_EQ(stored(vault, project, key), reply.ok) << key << " " << reply.error;
        if (reply.ok) {
          ++answered;
        } else {
          EXPECT_EQ(reply.error, expected) << key;
        }
        if (project == c.lost_project) {
          EXPECT_FALSE(reply.ok) << key;
        }
      }
      // One use for the first call and each call answered; p3 never tracked. The anomaly of the
      // new project stays only as the record of an attempt, written again after the loss, and
      // only where its own row could be written.
      EXPECT_EQ(read_value(vault, "SELECT use_count FROM agent_tokens"), std::to_string(1 + answered));
      EXPECT_EQ(read_value(vault, "SELECT count(*) FROM agent_project_access WHERE project_id = 'p3'"), "0");
      EXPECT_EQ(read_value(vault, "SELECT count(*) FROM agent_anomalies WHERE project_id IS NOT 'p3' OR "
                                  "anomaly_type IS NOT 'unusual_project_access'"),
                "0");
      if (std::string(c.where) == "anomaly row") {
        EXPECT_EQ(vault.count("agent_anomalies"), 0);
      }
      child->close_stdin();
      EXPECT_EQ(child->wait(kPatience), 0);
    }
  }
}

// A call whose writes leave a deferred foreign key outstanding (a value stored into a project
// without a row, which the vault's table refers to) fails alone: the other calls of its group
// commit, and its own writes are taken back. Its grant stays counted, as any granted call whose
// own work fails.
TEST(McpAccessProcess, AWriteThatBreaksADeferredConstraintFailsOnlyItsOwnCall) {
  vault_test::VaultFixture vault;
  vault.project({.id = "p1"});
  vault.agent_token({.token = kToken, .id = "t1", .permissions = "rw", .scope_type = "global"});
  vault.settings({.mcp_write_policy = "allow", .agent_anomaly_detection_enabled = 0});
  vault.exec("CREATE TABLE secret_owner (project_id TEXT REFERENCES projects(id) DEFERRABLE INITIALLY DEFERRED); "
             "CREATE TRIGGER owned AFTER INSERT ON secrets BEGIN INSERT INTO secret_owner VALUES (NEW.project_id); END");
  auto child = started(vault.path().string());
  std::string burst;
  for (int i = 0; i < 16; ++i) {
    burst += tool_call(i, "secrets_set",
                       {{"project_id", i == 7 ? "ghost" : "p1"}, {"key", "K" + std::to_string(i)}, {"value", "v"}});
  }
  const auto replies = replies_by_id(*child, burst, 16);
  ASSERT_EQ(replies.size(), 16u);
  for (const auto& [id, reply] : replies) {
    if (id == 7) {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.error, "Database error: FOREIGN KEY constraint failed");
    } else {
      EXPECT_TRUE(reply.ok) << id << " " << reply.error;
    }
  }
  EXPECT_EQ(read_value(vault, "SELECT count(*) FROM secrets WHERE project_id = 'p1'"), "15");
  EXPECT_EQ(read_value(vault, "SELECT count(*) FROM secrets WHERE project_id = 'ghost'"), "0");
  EXPECT_EQ(read_value(vault, "SELECT use_count FROM agent_tokens"), "16");
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
}

// The restriction texts are read by JSON's rules: a byte-order mark or white space JSON does not
// know (a no-break space, a line or paragraph separator, an ideographic space, VT, FF, NEL)
// around an empty list is text the server does not understand, and it refuses instead of reading
// "no restriction". JSON's own white space around it still restricts nothing.
TEST(McpAccessProcess, OnlyJsonWhiteSpaceAroundAnEmptyListRestrictsNothing) {
  const std::string shapes[] = {"\xEF\xBB\xBF[]",   "[]\xC2\xA0",   "\xC2\xA0[]",   "[]\v",
                                "[]\f",             "[]\xC2\x85",   "[]\xE2\x80\xA8", "[]\xE3\x80\x80"};
  struct Column {
    const char* name;
    std::string refusal;
  };
  const Column columns[] = {
      {"ip_whitelist", "Token restriction 'ip_whitelist' cannot be enforced by this server; remove it in the desktop "
                       "application to use this token"},
      {"secret_key_filter", "Token restriction 'secret_key_filter' cannot be enforced by this server; remove it in the "
                            "desktop application to use this token"},
      {"schema_type_filter", "Token restriction 'schema_type_filter' cannot be enforced by this server; remove it in "
                             "the desktop application to use this token"},
      {"allowed_projects", "Access denied for this project/resource"},
      {"resource_permissions", "Access denied for this project/resource"},
  };
  vault_test::VaultFixture vault;
  vault.project({.id = "p1"});
  vault.secret({.project_id = "p1", .key_name = "API_KEY", .value = "v"});
  vault.agent_token({.token = kToken, .id = "t1", .permissions = "r", .scope_type = "global"});
  auto child = started(vault.path().string());
  int id = 0;
  const auto set_column = [&](const char* column, const std::string& text) {
    auto statement = vault.db().prepare(std::string("UPDATE agent_tokens SET ") + column + " = ?").value();
    ASSERT_TRUE(statement.bind(1, std::string_view(text)));
    ASSERT_TRUE(statement.run());
  };
  for (const Column& column : columns) {
    for (const std::string& shape : shapes) {
      SCOPED_TRACE(std::string(column.name) + " " + json(shape).dump(-1, ' ', true));
      set_column(column.name, shape);
      const auto replies = replies_by_id(*child, tool_call(++id, "secrets_list", {{"project_id", "p1"}}), 1);
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_FALSE(replies.begin()->second.ok);
      EXPECT_EQ(replies.begin()->second.error, column.refusal);
    }
    for (const std::string shape : {"", " [] ", "\t[]\r\n"}) {
      SCOPED_TRACE(std::string(column.name) + " " + json(shape).dump());
      set_column(column.name, shape);
      const auto replies = replies_by_id(*child, tool_call(++id, "secrets_list", {{"project_id", "p1"}}), 1);
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_TRUE(replies.begin()->second.ok) << replies.begin()->second.error;
    }
    vault.exec(std::string("UPDATE agent_tokens SET ") + column.name + " = NULL");
  }
  child->close_stdin();
  EXPECT_EQ(child->wait(kPatience), 0);
}

}  // namespace

namespace {

using namespace mcp_test;
using namespace std::chrono_literals;
using nlohmann::json;

// The desktop application writes (BEGIN IMMEDIATE; UPDATE; COMMIT) with SQLite's ordinary busy
// handler and its 5 s time-out beside keld servers under load of several shapes: many calls in
// flight on a few servers, and one call at a time on each of several (which never queue in any
// one process, yet together keep the lock busy). Every desktop write commits, every call is
// answered.
TEST(McpAccessProcess, TheDesktopApplicationsWritesGetTheirTurnUnderLoad) {
  struct Load {
    int servers;
    int in_flight;
    bool writes;  // secrets_set; otherwise secrets_get and secrets_set in turn
  };
  for (const Load load : {Load{2, 16, true}, Load{4, 1, false}}) {
    SCOPED_TRACE(std::to_string(load.servers) + " servers x " + std::to_string(load.in_flight));
    vault_test::VaultFixture vault;
    vault.project({.id = "p1"});
    vault.secret({.project_id = "p1", .key_name = "API_KEY", .value = "v"});
    vault.agent_token({.token = kToken, .id = "t1", .project_id = "p1", .permissions = "rw"});
    vault.settings({.mcp_write_policy = "allow"});
    std::vector<std::unique_ptr<McpChild>> servers;
    for (int i = 0; i < load.servers; ++i) servers.push_back(started(vault.path().string()));

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> loads;
    for (auto& server : servers) {
      loads.emplace_back([&, child = server.get()] {
        int sent = 0;
        const auto send = [&] {
          ++sent;
          if (!load.writes && sent % 2 == 0) {
            return child->write(tool_call(sent, "secrets_get", {{"project_id", "p1"}, {"key", "API_KEY"}}));
          }
          return child->write(tool_call(sent, "secrets_set", {{"project_id", "p1"}, {"key", "K" + std::to_string(sent % 8)},
                                                              {"value", "v" + std::to_string(sent)}}));
        };
        for (int i = 0; i < load.in_flight; ++i) ASSERT_TRUE(send());
        for (int received = 0; received < sent;) {
          const auto line = child->read_line(kPatience);
          ASSERT_TRUE(line) << "a reply never came";
          ++received;
          (json::parse(*line).contains("result") ? answered : failed)++;
          if (!stop) {
            ASSERT_TRUE(send());
          }
        }
      });
    }
    while (answered < 200) std::this_thread::sleep_for(10ms);

    sqlite3* desktop = nullptr;
    ASSERT_EQ(sqlite3_open_v2(vault.path().c_str(), &desktop, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(desktop, 5000);
    std::vector<std::string> refused;
    for (int i = 0; i < 12; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40 + 10 * (i % 5)));
      const std::string write = "BEGIN IMMEDIATE; UPDATE projects SET name = 'renamed " + std::to_string(i) +
                                "' WHERE id = 'p1'; COMMIT;";
      char* message = nullptr;
      if (sqlite3_exec(desktop, write.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        refused.push_back(message ? message : "?");
        sqlite3_exec(desktop, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      sqlite3_free(message);
    }
    sqlite3_close(desktop);
    stop = true;
    for (auto& thread : loads) thread.join();
    EXPECT_EQ(refused, std::vector<std::string>{});
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(read_value(vault, "SELECT name FROM projects"), "renamed 11");
    for (auto& server : servers) {
      server->close_stdin();
      EXPECT_EQ(server->wait(kPatience), 0);
    }
  }
}

// The desktop application holds its write lock for 9 s: the 16 calls sent together are all
// answered with the lock's failure within keld's own busy time-out (5 s, and what it sleeps
// through the desktop's windows), not one after another; nothing of them stays, and a call sent
// once the desktop has committed is served.
TEST(McpAccessProcess, CallsWaitingForALockTheDesktopHoldsFailTogether) {
  vault_test::VaultFixture vault;
  vault.project({.id = "p1"});
  vault.agent_token({.token = kToken, .id = "t1", .project_id = "p1", .permissions = "rw"});
  vault.settings({.mcp_write_policy = "allow"});
  auto server = started(vault.path().string());

  sqlite3* desktop = nullptr;
  ASSERT_EQ(sqlite3_open_v2(vault.path().c_str(), &desktop, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(desktop, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto began = std::chrono::steady_clock::now();
  std::string lines;
  constexpr int kCalls = 16;
  for (int i = 1; i <= kCalls; ++i) {
    lines += tool_call(i, "secrets_set", {{"project_id", "p1"}, {"key", "K" + std::to_string(i)}, {"value", "v"}});
  }
  const Replies replies = send_at_once(*server, lines, kCalls);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(replies.answered, 0);
  EXPECT_EQ(replies.errors.count("Database error: database is locked"), static_cast<std::size_t>(kCalls));
  EXPECT_LT(took, 8s);
  std::this_thread::sleep_for(9s - took);
  ASSERT_EQ(sqlite3_exec(desktop, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(desktop);
  EXPECT_EQ(read_value(vault, "SELECT count(*) FROM secrets"), "0");
  EXPECT_EQ(read_value(vault, "SELECT COALESCE(use_count, 0) FROM agent_tokens"), "0");
  const Replies after = send_at_once(*server, tool_call(99, "secrets_set", {{"project_id", "p1"}, {"key", "K"}, {"value", "v"}}), 1);
  EXPECT_EQ(after.answered, 1);
  server->close_stdin();
  EXPECT_EQ(server->wait(kPatience), 0);
}

}  // namespace
