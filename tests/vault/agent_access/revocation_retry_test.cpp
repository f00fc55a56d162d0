#include "vault/agent_access/revocation_retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "vault/agent_access/access.hpp"
#include "vault/agent_access/access_fixture.hpp"

namespace {

using namespace access_test;
using namespace std::chrono_literals;
using vault::agent_access::AgentToken;
using vault::agent_access::check_access;
using vault::agent_access::ProjectResource;
using vault::agent_access::write_unwritten_revocations;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "kld_agent_retry_token";

// A vault with projects p1 and p2, the token's home p1, automatic revocation on, and `triggers`
// to make it refuse writes.
struct Vault : vault_test::VaultFixture {
  explicit Vault(const std::string& triggers) {
    project({.id = "p1"}).project({.id = "p2"});
    agent_token({.token = kToken, .id = "t1", .project_id = "p1"});
    settings({.agent_auto_revoke_on_anomaly = 1});
    exec(triggers);
    pool = vault::db::Pool::open(path().string()).value();
  }
  // A call of `token` for p2, outside its scope: it decides the revocation.
  std::string stray(const AgentToken& token) {
    auto checked = check_access(*pool, token, {.target = ProjectResource{.project_id = "p2"}}, at(kNow));
    return checked ? "ok" : show(checked.error());
  }
  std::string revoked() { return value(db(), "SELECT revoked FROM agent_tokens"); }
  std::optional<vault::db::Pool> pool;
};

constexpr const char* kDiskFull =
    "CREATE TABLE disk (full INTEGER); INSERT INTO disk VALUES (1); "
    "CREATE TRIGGER no_room_to_revoke BEFORE UPDATE OF revoked ON agent_tokens WHEN (SELECT full FROM disk) "
    "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;";

// The vault refuses the revoking UPDATE of the call (no room), and the anomaly row in each way a
// vault can refuse a write, rolling back the whole transaction included. The call still answers
// its refusal, and no row says the token was revoked while it was not. Once there is room, one
// attempt lands the revocation on its own, whatever the row meets; the row's refusal is told once.
TEST(RevocationRetry, TheRevocationLandsWhateverTheVaultDoesWithItsAnomalyRow) {
  struct Case {
    const char* name;
    const char* row_trigger;
    const char* refusal;
  };
  const Case cases[] = {
      {"RAISE(ROLLBACK)",
       "CREATE TRIGGER refuse_row BEFORE INSERT ON agent_anomalies BEGIN SELECT RAISE(ROLLBACK, 'row refused'); END",
       "row refused"},
      {"RAISE(ABORT)",
       "CREATE TRIGGER refuse_row BEFORE INSERT ON agent_anomalies BEGIN SELECT RAISE(ABORT, 'row refused'); END",
       "row refused"},
      {"RAISE(FAIL)",
       "CREATE TRIGGER refuse_row BEFORE INSERT ON agent_anomalies BEGIN SELECT RAISE(FAIL, 'row refused'); END",
       "row refused"},
      {"a deferred foreign key",
       "CREATE TABLE row_owner (project_id TEXT REFERENCES projects(id) DEFERRABLE INITIALLY DEFERRED); "
       "CREATE TRIGGER refuse_row AFTER INSERT ON agent_anomalies BEGIN INSERT INTO row_owner VALUES ('gone'); END",
       "FOREIGN KEY constraint failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vault vault(std::string(kDiskFull) + c.row_trigger);
    const AgentToken token(kToken);
    EXPECT_EQ(vault.stray(token), "-32001 Token does not have access to this project");
    EXPECT_EQ(vault.revoked(), "0");
    EXPECT_EQ(vault.count("agent_anomalies"), 0);

    vault.exec("UPDATE disk SET full = 0");
    std::vector<std::string> told;
    const auto report = [&](const std::string& text) { told.push_back(text); };
    EXPECT_FALSE(write_unwritten_revocations(*vault.pool, token, at(kNow + 1), report, Clock::now() + 1s));
    EXPECT_EQ(vault.revoked(), "1");
    EXPECT_EQ(vault.count("agent_anomalies"), 0);
    EXPECT_EQ(told, std::vector<std::string>{"The vault refused the anomaly row of the revoked agent token; it is "
                                             "tried again, at longest once a minute: " +
                                             std::string(c.refusal)});
    // Tried again later, and not told again.
    EXPECT_FALSE(write_unwritten_revocations(*vault.pool, token, at(kNow + 2), report, Clock::now() + 100s));
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(vault.stray(token), "-32001 Invalid or expired token");
  }
}

// Once the revocation stands, a row the vault keeps refusing is tried again after 1 s, then after
// twice the wait before, up to once a minute; the revocation is not written again.
TEST(RevocationRetry, ARefusedRowIsTriedAgainLessAndLessOften) {
  Vault vault("CREATE TABLE tries (n INTEGER); "
              "CREATE TRIGGER refuse_row BEFORE INSERT ON agent_anomalies BEGIN INSERT INTO tries VALUES (1); "
              "SELECT RAISE(FAIL, 'row refused'); END");
  const AgentToken token(kToken);
  EXPECT_EQ(vault.stray(token), "-32001 Token does not have access to this project");
  EXPECT_EQ(vault.revoked(), "1");
  const auto decided = Clock::now();
  // The attempts' times after the call, and how many row writes have been tried by then.
  const std::pair<std::chrono::milliseconds, int> schedule[] = {
      {1000ms, 1},  {2900ms, 1},  {3000ms, 2},   {6900ms, 2},   {7000ms, 3},   {15000ms, 4},
      {31000ms, 5}, {62900ms, 5}, {63000ms, 6},  {122900ms, 6}, {123000ms, 7}, {183000ms, 8},
  };
  for (const auto& [after, tries] : schedule) {
    EXPECT_FALSE(write_unwritten_revocations(*vault.pool, token, at(kNow), {}, decided + after));
    EXPECT_EQ(value(vault.db(), "SELECT count(*) FROM tries"), std::to_string(tries)) << after.count() << " ms";
  }
  EXPECT_EQ(value(vault.db(), "SELECT revoked_at FROM agent_tokens"), std::to_string(kNow));
}

}  // namespace
