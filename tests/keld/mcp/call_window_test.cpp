// A tool call's reads and writes against a change the user commits right after its grant: the
// token revoked, a value rotated and writes denied, in one transaction of another connection,
// committed as soon as the call's use count (or, for a password-vault tool, its audit row) is
// visible. The call's own reads and writes commit with its grant, so whatever the call read or
// wrote comes before that change: a rotated value never reaches the revoked token, and a write
// never lands after the revocation.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "mcp_child.hpp"
#include "mcp_process.hpp"

namespace {

using namespace mcp_test;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kPatience = 60s;
constexpr int kRounds = 30;

// Another connection to the vault, as the desktop application holds one.
struct Desktop {
  sqlite3* db = nullptr;
  explicit Desktop(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // A lock held elsewhere is tried again at once, not after SQLite's sleeps of milliseconds:
    // the change must follow the call's commit as closely as it can.
    sqlite3_busy_handler(
        db,
        [](void*, int attempts) {
          std::this_thread::yield();
          return attempts < 50'000'000 ? 1 : 0;
        },
        nullptr);
  }
  ~Desktop() { sqlite3_close(db); }

  std::int64_t number(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    const std::int64_t value = step(statement);
    sqlite3_finalize(statement);
    return value;
  }
  // The first column of a prepared statement's first row, reset for the next step.
  static std::int64_t step(sqlite3_stmt* statement) {
    std::int64_t value = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return value;
  }

  // Runs `sql` (several statements) with `blob` bound to every `?1` in it, as one transaction
  // that shuts every reader out from its start: a read that comes after it has begun waits for
  // it, and reads what it wrote.
  void transaction(const std::string& sql, const std::vector<std::uint8_t>& blob) {
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    const char* rest = sql.c_str();
    while (*rest) {
      sqlite3_stmt* statement = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, rest, -1, &statement, &rest), SQLITE_OK) << sqlite3_errmsg(db);
      if (!statement) break;
      if (sqlite3_bind_parameter_count(statement) > 0) {
        sqlite3_bind_blob(statement, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      }
      EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
      sqlite3_finalize(statement);
    }
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
};

constexpr const char* kRestore =
    "UPDATE agent_tokens SET revoked = 0; UPDATE secrets SET encrypted_value = ?1 WHERE key_name = 'API_KEY';"
    "UPDATE agent_settings SET mcp_write_policy = 'allow'; UPDATE passwords SET name = 'Mail';";
constexpr const char* kRevokeAndRotate =
    "UPDATE agent_tokens SET revoked = 1; UPDATE secrets SET encrypted_value = ?1 WHERE key_name = 'API_KEY';"
    "UPDATE agent_settings SET mcp_write_policy = 'deny'; UPDATE passwords SET name = 'ROTATED-ENTRY';";

struct WindowCase {
  const char* tool;
  json arguments;
  const char* signal;  // the count that shows the call was granted
  // Whether the round kept the rule: the reply (a result's text, or "error: <message>") and the
  // vault after the round.
  std::function<void(const std::string& reply, vault_test::VaultFixture& vault)> check;
};

std::string stored_value(vault_test::VaultFixture& vault) {
  auto statement = vault.db().prepare("SELECT encrypted_value FROM secrets WHERE key_name = 'API_KEY'").value();
  EXPECT_TRUE(statement.step().value());
  return vault.decrypt(statement.row().bytes(0).value());
}

TEST(McpCallWindow, AChangeCommittedRightAfterTheGrantComesAfterTheCallsReadsAndWrites) {
  const WindowCase cases[] = {
      {"env_export", {{"project_id", "p1"}, {"format", "dotenv"}},
       "SELECT use_count FROM agent_tokens",
       [](const std::string& reply, vault_test::VaultFixture&) {
         EXPECT_EQ(reply.find("rotated"), std::string::npos) << reply;
         EXPECT_NE(reply.find("original-value"), std::string::npos) << reply;
       }},
      {"search_vault", {{"query", "a"}},
       "SELECT COUNT(*) FROM audit_log",
       [](const std::string& reply, vault_test::VaultFixture&) {
         EXPECT_EQ(reply.find("ROTATED"), std::string::npos) << reply;
         EXPECT_NE(reply.find("**Mail**"), std::string::npos) << reply;
       }},
      {"secrets_set", {{"project_id", "p1"}, {"key", "API_KEY"}, {"value", "written-by-agent"}},
       "SELECT use_count FROM agent_tokens",
       [](const std::string& reply, vault_test::VaultFixture& vault) {
         EXPECT_TRUE(reply.starts_with("Secret \"API_KEY\" has been")) << reply;
         // The agent's write came first; the rotation is the last word.
         EXPECT_EQ(stored_value(vault), "rotated-value");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    vault_test::VaultFixture vault;
    vault.project({.id = "p1"});
    vault.secret({.project_id = "p1", .key_name = "API_KEY", .value = "original-value"});
    vault.agent_token({.token = kToken, .id = "t1", .project_id = "p1", .permissions = "keldris:secrets:rw keldris:passwords:read"});
    vault.password({.id = "c1", .name = "Mail", .password = "hunter2"});
    vault.settings({.mcp_write_policy = "allow"});
    const auto original = vault.encrypt("original-value");
    const auto rotated = vault.encrypt("rotated-value");

    McpChild child({"mcp", "--token", kToken, "--db-path", vault.path().string()},
                   vault_test::VaultFixture::with_key_env(test_support::base_env()));
    ASSERT_TRUE(child.write(handshake()));
    ASSERT_TRUE(child.read_line(kPatience).has_value());

    Desktop desktop(vault.path().string());
    // Rounds in which the change was begun, and committed, before the call's reply arrived: a
    // call whose reads or writes came after its grant's commit would have met the change there.
    int begun = 0;
    int committed = 0;
    for (int round = 0; round < kRounds; ++round) {
      desktop.transaction(kRestore, original);
      const std::int64_t before = desktop.number(c.signal);
      std::atomic<bool> replied = false;
      bool seen_early = false;
      bool committed_early = false;
      std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        sqlite3_stmt* poll = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(desktop.db, c.signal, -1, &poll, nullptr), SQLITE_OK);
        while (Desktop::step(poll) == before) {
          if (std::chrono::steady_clock::now() > deadline) {
            sqlite3_finalize(poll);
            return;
          }
        }
        sqlite3_finalize(poll);
        seen_early = !replied.load();
        desktop.transaction(kRevokeAndRotate, rotated);
        committed_early = !replied.load();
      });
      ASSERT_TRUE(child.write(json{{"jsonrpc", "2.0"},
                                   {"id", round + 1},
                                   {"method", "tools/call"},
                                   {"params", {{"name", c.tool}, {"arguments", c.arguments}}}}
                                  .dump() +
                              "\n"));
      const auto line = child.read_line(kPatience);
      replied = true;
      watcher.join();
      ASSERT_TRUE(line.has_value()) << "round " << round;
      const json reply = json::parse(*line);
      ASSERT_TRUE(reply.contains("result")) << "round " << round << ": " << *line;
      SCOPED_TRACE("round " + std::to_string(round));
      c.check(reply["result"]["content"][0]["text"].get<std::string>(), vault);
      begun += seen_early;
      committed += committed_early;
    }
    RecordProperty(std::string(c.tool) + "_changes_begun_before_the_reply", begun);
    RecordProperty(std::string(c.tool) + "_changes_committed_before_the_reply", committed);
    std::printf("%s: of %d rounds, the change was begun in %d and committed in %d before the call's reply arrived\n",
                c.tool, kRounds, begun, committed);
    // A run in which the change never followed the grant while the call was in flight tested nothing.
    EXPECT_GT(begun, 0);
    child.close_stdin();
    EXPECT_EQ(child.wait(kPatience), 0);
  }
}

}  // namespace
