// Agent access control as concurrent tool calls use it: each caller on a connection of its own
// to one vault file, as the pool hands them out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "vault/agent_access/access_fixture.hpp"
#include "vault/agent_access/audit.hpp"
#include "vault/agent_access/access.hpp"
#include "vault/db/pool.hpp"

namespace {

using namespace access_test;
using vault_test::VaultFixture;

constexpr int kCallers = 16;

template <typename Body>
void run_callers(VaultFixture& vault, Body body) {
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&vault, &body, t] {
      auto db = second_connection(vault);
      body(db, t);
    });
  }
  for (auto& c : callers) c.join();
}

TEST(AgentAccessConcurrency, AuditRowsFromSixteenCallers) {
  VaultFixture vault;
  run_callers(vault, [](vault::db::Connection& db, int t) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(vault::agent_access::write_audit_log(db, "get_totp", std::to_string(t), "unknown"));
    }
  });
  EXPECT_EQ(vault.count("audit_log"), kCallers * 5);
  EXPECT_EQ(value(vault.db(), "SELECT COUNT(DISTINCT id) FROM audit_log"), std::to_string(kCallers * 5));
}

// One tool call's gate and resource check, as the tool calls run it: in the pool's commit group,
// shared with the checks of other calls made at the same time.
bool check(const vault::db::Pool& pool, const std::string& project) {
  return vault::agent_access::check_access(pool, "kld_agent_concurrent",
                                           {.target = vault::agent_access::ProjectResource{.project_id = project}}, at(kNow))
      .has_value();
}

// One password-vault tool call's checks: the gate and its audit row.
bool vault_call(const vault::db::Pool& pool) {
  return vault::agent_access::check_access(pool, "kld_agent_concurrent",
                                           {.target = vault::agent_access::PasswordVault{
                                                .tool = "list_credentials", .resource = "list", .client_name = "test",
                                                .needs_password_read = false}},
                                           at(kNow))
      .has_value();
}

// Sixteen callers at once, each calling `body(t)` once.
template <typename Body>
void at_once(Body body) {
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) callers.emplace_back([&body, t] { body(t); });
  for (auto& c : callers) c.join();
}

// Sixteen calls of one global token for one project new to it, after three others within the
// hour: one anomaly, one tracking row counting all sixteen, sixteen uses.
TEST(AgentAccessConcurrency, OneNewProjectIsUnusualOnce) {
  VaultFixture vault;
  vault.project({.id = "D"});
  vault.agent_token({.token = "kld_agent_concurrent", .id = "t1", .scope_type = "global"});
  vault.exec("INSERT INTO agent_project_access VALUES ('t1', 'A', 0, " + std::to_string(kNow) + ", 1), ('t1', 'B', 0, " +
             std::to_string(kNow) + ", 1), ('t1', 'C', 0, " + std::to_string(kNow) + ", 1)");
  const auto pool = vault::db::Pool::open(vault.path().string()).value();
  std::atomic<int> granted{0};
  at_once([&](int) {
    if (check(pool, "D")) ++granted;
  });
  EXPECT_EQ(granted.load(), kCallers);
  EXPECT_EQ(vault.count("agent_anomalies"), 1);
  EXPECT_EQ(value(vault.db(), "SELECT access_count FROM agent_project_access WHERE project_id = 'D'"),
            std::to_string(kCallers));
  EXPECT_EQ(value(vault.db(), "SELECT use_count FROM agent_tokens"), std::to_string(kCallers));
}

// Many granted calls of one global token, from more threads than the pool has connections, on
// a vault file, sharing commits in the commit group: each call counted once in the token's uses
// and in the project's tracking row.
TEST(AgentAccessConcurrency, EveryCallThroughThePoolIsCounted) {
  VaultFixture vault;
  vault.project({.id = "D"});
  vault.agent_token({.token = "kld_agent_concurrent", .id = "t1", .scope_type = "global"});
  const auto pool = vault::db::Pool::open(vault.path().string()).value();
  constexpr int kCallsEach = 40;
  std::atomic<int> granted{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < kCallsEach; ++i) {
        if (check(pool, "D")) ++granted;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(granted.load(), kCallers * kCallsEach);
  EXPECT_EQ(value(vault.db(), "SELECT use_count FROM agent_tokens"), std::to_string(kCallers * kCallsEach));
  EXPECT_EQ(value(vault.db(), "SELECT access_count FROM agent_project_access WHERE project_id = 'D'"),
            std::to_string(kCallers * kCallsEach));
}

// Another process reads the vault in a long transaction, past the busy wait: no check can commit
// its count then. A call is granted only when its use count and its tracking row were committed,
// so afterwards the count equals the calls answered, and none is answered while the reader holds
// on.
TEST(AgentAccessConcurrency, ACheckWhoseCountCannotBeCommittedIsNotGranted) {
  VaultFixture vault;
  vault.project({.id = "D"});
  vault.agent_token({.token = "kld_agent_concurrent", .id = "t1", .scope_type = "global"});
  const auto pool = vault::db::Pool::open(vault.path().string(), {.busy_timeout = std::chrono::milliseconds(30)}).value();
  std::atomic<int> granted{0};
  const auto calls = [&](int each) {
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&] {
        for (int i = 0; i < each; ++i) {
          if (check(pool, "D")) ++granted;
        }
      });
    }
    for (auto& c : callers) c.join();
  };
  calls(3);
  const int before = granted.load();
  EXPECT_EQ(before, 12);

  auto reader = second_connection(vault);
  reader.execute_script("BEGIN; SELECT count(*) FROM secrets;").value();
  calls(3);
  EXPECT_EQ(granted.load(), before) << "a call was answered while its count could not be committed";
  reader.execute_script("COMMIT").value();

  calls(3);
  EXPECT_EQ(granted.load(), before + 12);
  EXPECT_EQ(value(vault.db(), "SELECT use_count FROM agent_tokens"), std::to_string(granted.load()));
  EXPECT_EQ(value(vault.db(), "SELECT access_count FROM agent_project_access WHERE project_id = 'D'"),
            std::to_string(granted.load()));
}

// The same for the password-vault tools: a call is answered only once its audit row is
// committed, so the rows equal the calls answered, whatever a lock held elsewhere does.
TEST(AgentAccessConcurrency, EveryAnsweredVaultCallHasItsAuditRow) {
  VaultFixture vault;
  vault.agent_token({.token = "kld_agent_concurrent", .id = "t1"});
  const auto pool = vault::db::Pool::open(vault.path().string(), {.busy_timeout = std::chrono::milliseconds(30)}).value();
  std::atomic<int> answered{0};
  const auto calls = [&] {
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&] {
        for (int i = 0; i < 3; ++i) {
          if (vault_call(pool)) ++answered;
        }
      });
    }
    for (auto& c : callers) c.join();
  };
  calls();
  EXPECT_EQ(answered.load(), 12);
  for (const char* held : {"BEGIN; SELECT count(*) FROM secrets;", "BEGIN IMMEDIATE;"}) {
    auto holder = second_connection(vault);
    holder.execute_script(held).value();
    calls();
    holder.execute_script("COMMIT").value();
    EXPECT_EQ(answered.load(), 12) << held;
  }
  calls();
  EXPECT_EQ(answered.load(), 24);
  EXPECT_EQ(vault.count("audit_log"), answered.load());
}

// A global token with automatic revocation on, after three projects within the hour.
void past_the_threshold(VaultFixture& vault) {
  vault.settings({.agent_auto_revoke_on_anomaly = 1, .agent_anomaly_project_threshold = 3});
  vault.agent_token({.token = "kld_agent_concurrent", .id = "t1", .scope_type = "global"});
  vault.exec("INSERT INTO agent_project_access VALUES ('t1', 'A', 0, " + std::to_string(kNow) + ", 1), ('t1', 'B', 0, " +
             std::to_string(kNow) + ", 1), ('t1', 'C', 0, " + std::to_string(kNow) + ", 1)");
}

void expect_revoked_once(VaultFixture& vault) {
  EXPECT_EQ(value(vault.db(), "SELECT revoked FROM agent_tokens"), "1");
  EXPECT_EQ(value(vault.db(), "SELECT COUNT(*) FROM agent_anomalies WHERE action_taken = 'token_revoked'"), "1");
}

// With automatic revocation on, every one of sixteen concurrent calls to new projects past the
// threshold is refused, whichever of them revoked the token, although they share commits: the
// revocation is written in the transaction of the check that caused it, and every check after
// it, in the same group or a later one, reads the revoked row at its gate. None is counted.
TEST(AgentAccessConcurrency, NoCallPastTheRevocationHandsOutData) {
  for (const bool same_project : {false, true}) {
    VaultFixture vault;
    past_the_threshold(vault);
    const auto pool = vault::db::Pool::open(vault.path().string()).value();
    std::atomic<int> granted{0};
    at_once([&](int t) {
      if (check(pool, same_project ? std::string("D") : "new-" + std::to_string(t))) ++granted;
    });
    EXPECT_EQ(granted.load(), 0) << same_project;
    expect_revoked_once(vault);
    EXPECT_EQ(vault.count("agent_anomalies"), 1);
    EXPECT_EQ(value(vault.db(), "SELECT use_count FROM agent_tokens"), "0");
  }
}

}  // namespace
