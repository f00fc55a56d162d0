/*
 * Tests how the three anomaly settings are read, how record_anomaly writes an anomaly and may
 * revoke a token, and how project tracking inside check_access flags and can revoke a global
 * token. Each read_anomaly_settings case builds a fresh fixture and compares the result with an
 * expected AnomalySettings. The Vault helper adds token t1 and three extension sessions, then
 * reads back token state, sessions and anomaly actions as joined strings through value(). Checks
 * go through a pool opened on the fixture's file, while assertions read through the fixture's own
 * connection. Every clock comes from at(), fixed at one second.
 */
#include "vault/agent_access/anomaly.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "vault/agent_access/access.hpp"
#include "vault/agent_access/access_fixture.hpp"

namespace {

using namespace access_test;
using vault::agent_access::AgentAnomaly;
using vault::agent_access::AnomalySettings;
using vault::agent_access::read_anomaly_settings;
using vault::agent_access::record_anomaly;
using vault_test::VaultFixture;

// Expected values list detection enabled, revoke on anomaly and project threshold in that order,
// so the defaults read {true, false, 3}.
TEST(AnomalySettings, DefaultsAndReadings) {
  struct Case {
    const char* name;
    std::function<void(VaultFixture&)> setup;
    AnomalySettings expected;
  };
  // Builds a setup that runs a raw UPDATE, so a column can hold text, a real, a blob or an integer
  // past 32 bits.
  const auto set = [](std::string assignments) {
    return [assignments](VaultFixture& v) { v.exec("UPDATE agent_settings SET " + assignments); };
  };
  // The rules the table pins down: detection is off only when it reads as an integer other than 1
  // (0 or 2). Revoke is on for 1 and also whenever its value cannot be read. A threshold below 1
  // becomes 1, and an unreadable one keeps 3.
  const Case cases[] = {
      {"NULLs give the defaults", [](VaultFixture&) {}, {true, false, 3}},
      {"no row", [](VaultFixture& v) { v.remove_settings_row(); }, {true, false, 3}},
      {"detection 0", [](VaultFixture& v) { v.settings({.agent_anomaly_detection_enabled = 0}); }, {false, false, 3}},
      {"detection 2", [](VaultFixture& v) { v.settings({.agent_anomaly_detection_enabled = 2}); }, {false, false, 3}},
      {"revoke 1", [](VaultFixture& v) { v.settings({.agent_auto_revoke_on_anomaly = 1}); }, {true, true, 3}},
      {"revoke 2", [](VaultFixture& v) { v.settings({.agent_auto_revoke_on_anomaly = 2}); }, {true, false, 3}},
      {"threshold 5", [](VaultFixture& v) { v.settings({.agent_anomaly_project_threshold = 5}); }, {true, false, 5}},
      {"threshold 1", [](VaultFixture& v) { v.settings({.agent_anomaly_project_threshold = 1}); }, {true, false, 1}},
      {"threshold 0", [](VaultFixture& v) { v.settings({.agent_anomaly_project_threshold = 0}); }, {true, false, 1}},
      {"threshold -4", [](VaultFixture& v) { v.settings({.agent_anomaly_project_threshold = -4}); }, {true, false, 1}},
      // A value that cannot be read loosens nothing, and leaves the other two as they are.
      {"threshold as text, revoke 1", set("agent_auto_revoke_on_anomaly = 1, agent_anomaly_project_threshold = 'three'"),
       {true, true, 3}},
      {"threshold beyond 32 bits, revoke 1",
       set("agent_auto_revoke_on_anomaly = 1, agent_anomaly_project_threshold = 5000000000"), {true, true, 3}},
      {"threshold as real", set("agent_anomaly_project_threshold = 1.5"), {true, false, 3}},
      {"threshold as blob, detection 0",
       set("agent_anomaly_project_threshold = x'01', agent_anomaly_detection_enabled = 0"), {false, false, 3}},
      {"detection as text, revoke 1", set("agent_anomaly_detection_enabled = 'yes', agent_auto_revoke_on_anomaly = 1"),
       {true, true, 3}},
      {"detection as text 'no'", set("agent_anomaly_detection_enabled = 'no'"), {true, false, 3}},
      {"detection as real 0.5", set("agent_anomaly_detection_enabled = 0.5"), {true, false, 3}},
      {"revoke as text 'off'", set("agent_auto_revoke_on_anomaly = 'off'"), {true, true, 3}},
      {"revoke as blob, threshold 7", set("agent_auto_revoke_on_anomaly = x'00', agent_anomaly_project_threshold = 7"),
       {true, true, 7}},
      {"revoke beyond 32 bits", set("agent_auto_revoke_on_anomaly = 4294967297"), {true, true, 3}},
      // A vault older than a column: that column's own default, the others as they are.
      {"no revoke column, threshold 5",
       [](VaultFixture& v) {
         v.settings({.agent_anomaly_project_threshold = 5});
         // With the revoke column gone, its default false applies. This differs from an unreadable
         // revoke value, which reads as true. The threshold of 5, written before the drop, is
         // still read.
         v.exec("ALTER TABLE agent_settings DROP COLUMN agent_auto_revoke_on_anomaly");
       },
       {true, false, 5}},
      {"no detection column, revoke 1",
       [](VaultFixture& v) {
         v.settings({.agent_auto_revoke_on_anomaly = 1});
         // Detection falls back to its default true, and the revoke 1 written before the drop
         // still reads.
         v.exec("ALTER TABLE agent_settings DROP COLUMN agent_anomaly_detection_enabled");
       },
       {true, true, 3}},
      // Columns are found by name in any letter case, as SQL names are.
      {"upper case: revoke 1, threshold 5",
       [](VaultFixture& v) {
         v.settings({.agent_auto_revoke_on_anomaly = 1, .agent_anomaly_project_threshold = 5});
         // The values are written first and the columns renamed to upper case afterwards, so the
         // reader must find each column whatever its letter case.
         settings_columns_in_case(v);
       },
       {true, true, 5}},
      {"mixed case: detection 0",
       [](VaultFixture& v) {
         v.settings({.agent_anomaly_detection_enabled = 0});
         settings_columns_in_case(v, true);
       },
       {false, false, 3}},
      {"mixed case: threshold as text, revoke 1",
       [](VaultFixture& v) {
         v.exec("UPDATE agent_settings SET agent_auto_revoke_on_anomaly = 1, agent_anomaly_project_threshold = 'x'");
         // The UPDATE uses the lower-case names before the mixed-case rename. The unreadable 'x'
         // still keeps the threshold at 3 while revoke 1 reads.
         settings_columns_in_case(v, true);
       },
       {true, true, 3}},
      // Settings that cannot be read at all: every setting unreadable.
      {"no table", [](VaultFixture& v) { v.exec("DROP TABLE agent_settings"); }, {true, true, 3}},
  };
  for (const auto& c : cases) {
    VaultFixture vault;
    // Each case gets its own VaultFixture, so no setup carries over into the next case.
    c.setup(vault);
    EXPECT_EQ(read_anomaly_settings(vault.db()), c.expected) << c.name;
  }
}

// Token "a" has id t1, project A and the given scope. Sessions are s1 (active, t1), s2 (inactive,
// t1) and s3 (active, another token), so a test can see that only t1's active sessions close.
struct Vault : VaultFixture {
  explicit Vault(std::string scope = "global") {
    agent_token({.token = "a", .id = "t1", .project_id = "A", .scope_type = scope});
    exec("INSERT INTO extension_sessions (id, token_id, is_active) VALUES ('s1', 't1', 1), ('s2', 't1', 0), "
         "('s3', 'other', 1)");
  }
  // Reads "revoked|revoked_at|revoked_by" with NULL spelled out. A token never revoked reads
  // "0|NULL|NULL".
  std::string token_state() {
    return value(db(), "SELECT revoked || '|' || COALESCE(revoked_at, 'NULL') || '|' || COALESCE(revoked_by, 'NULL') "
                       "FROM agent_tokens WHERE id = 't1'");
  }
  std::string sessions() {
    // Each session reads as "id:is_active:disconnected_at:reason" in id order, with '-' for NULL.
    return value(db(), "SELECT group_concat(id || ':' || is_active || ':' || COALESCE(disconnected_at, '-') || ':' || "
                       "COALESCE(disconnect_reason, '-'), ' ') FROM (SELECT * FROM extension_sessions ORDER BY id)");
  }
  std::string actions() {
    // The action_taken of every anomaly row, comma separated, with "NULL" where no action was
    // recorded.
    return value(db(), "SELECT group_concat(COALESCE(action_taken, 'NULL'), ',') FROM agent_anomalies");
  }
  // A read of a project's secrets through the checks, at `now`: "ok", or the error.
  std::string access(const char* project, std::int64_t now) {
    // The pool is opened on the first access and kept, so later accesses in one test share it.
    if (!pool_) pool_ = vault::db::Pool::open(path().string()).value();
    // The check runs with token "a" against a project. A refusal or failure comes back as an
    // AccessError, which show turns into "-32001 …" or "-32603 …".
    auto checked = vault::agent_access::check_access(*pool_, "a", {.target = vault::agent_access::ProjectResource{.project_id = project}},
                                                     at(now));
    return checked ? "ok" : show(checked.error());
  }

 private:
  std::optional<vault::db::Pool> pool_;
};

// Builds a high-severity prompt_injection_input anomaly with no project. A nullopt token_id gives
// an anomaly tied to no token.
AgentAnomaly anomaly_for(std::optional<std::string> token_id) {
  return {.token_id = std::move(token_id),
          .anomaly_type = "prompt_injection_input",
          .severity = "high",
          .project_id = std::nullopt,
          .details = "details"};
}

TEST(RecordAnomaly, WritesTheRowWithoutRevokingByDefault) {
  Vault vault;
  // Revocation is not wanted because revoke on anomaly defaults to off.
  EXPECT_FALSE(record_anomaly(vault.db(), anomaly_for("t1"), at(kNow)).revocation_wanted);
  // The row keeps each field as given, with detected_at taken from the clock and action_taken left
  // NULL.
  EXPECT_EQ(value(vault.db(), "SELECT token_id || '|' || anomaly_type || '|' || severity || '|' || "
                              "COALESCE(project_id, 'NULL') || '|' || details || '|' || detected_at || '|' || "
                              "COALESCE(action_taken, 'NULL') FROM agent_anomalies"),
            "t1|prompt_injection_input|high|NULL|details|" + std::to_string(kNow) + "|NULL");
  EXPECT_EQ(vault.token_state(), "0|NULL|NULL");
}

TEST(RecordAnomaly, AutomaticRevocationRevokesOnceAndClosesActiveSessions) {
  Vault vault;
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  EXPECT_TRUE(record_anomaly(vault.db(), anomaly_for("t1"), at(kNow)).revocation_written);
  EXPECT_EQ(vault.token_state(), "1|" + std::to_string(kNow) + "|anomaly_engine");
  // Only s1, the active session of t1, closes, stamped kNow with reason token_revoked. s2 was
  // already inactive, and s3 belongs to another token.
  EXPECT_EQ(vault.sessions(), "s1:0:" + std::to_string(kNow) + ":token_revoked s2:0:-:- s3:1:-:-");
  // A second anomaly finds the token revoked: its UPDATE changes nothing; its row still records
  // the revocation it asked for.
  (void)record_anomaly(vault.db(), anomaly_for("t1"), at(kNow + 5));
  // revoked_at stays at kNow rather than kNow + 5, because the second revocation changes nothing.
  EXPECT_EQ(vault.token_state(), "1|" + std::to_string(kNow) + "|anomaly_engine");
  EXPECT_EQ(vault.actions(), "token_revoked,token_revoked");
}

TEST(RecordAnomaly, AnExistingRevokerStays) {
  Vault vault;
  vault.exec("UPDATE agent_tokens SET revoked_by = 'owner'");
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  EXPECT_TRUE(record_anomaly(vault.db(), anomaly_for("t1"), at(kNow)).revocation_written);
  // The revocation sets revoked and revoked_at but keeps the revoker already recorded.
  EXPECT_EQ(vault.token_state(), "1|" + std::to_string(kNow) + "|owner");
}

TEST(RecordAnomaly, NoTokenNamedRevokesNothing) {
  Vault vault;
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  // With no token named there is nothing to revoke, so revocation is not wanted even with revoke
  // on.
  EXPECT_FALSE(record_anomaly(vault.db(), anomaly_for(std::nullopt), at(kNow)).revocation_wanted);
  EXPECT_EQ(vault.token_state(), "0|NULL|NULL");
  EXPECT_EQ(value(vault.db(), "SELECT COALESCE(token_id, 'NULL') || '|' || COALESCE(action_taken, 'NULL') "
                              "FROM agent_anomalies"),
            "NULL|NULL");
}

TEST(RecordAnomaly, DetectionOffWritesNothing) {
  // Both 0 and 2 switch detection off. Then nothing is written and nothing is revoked, even with
  // revoke set to 1.
  for (std::int64_t off : {0, 2}) {
    Vault vault;
    vault.settings({.agent_anomaly_detection_enabled = off, .agent_auto_revoke_on_anomaly = 1});
    EXPECT_FALSE(record_anomaly(vault.db(), anomaly_for("t1"), at(kNow)).written);
    EXPECT_EQ(vault.count("agent_anomalies"), 0);
    EXPECT_EQ(vault.token_state(), "0|NULL|NULL");
  }
}

TEST(RecordAnomaly, FailuresAreSwallowedAndTheRevocationStands) {
  Vault vault;
  vault.settings({.agent_auto_revoke_on_anomaly = 1});
  // The anomaly row and the session updates now fail.
  vault.exec("DROP TABLE agent_anomalies; DROP TABLE extension_sessions");
  // The token's revocation still lands and is still reported, so it does not depend on those
  // writes.
  EXPECT_TRUE(record_anomaly(vault.db(), anomaly_for("t1"), at(kNow)).revocation_written);
  EXPECT_EQ(vault.token_state(), "1|" + std::to_string(kNow) + "|anomaly_engine");
}

TEST(RecordAnomaly, EveryRowGetsAFreshVersion4Id) {
  Vault vault;
  for (int i = 0; i < 20; ++i) record_anomaly(vault.db(), anomaly_for("t1"), at(kNow));
  auto statement = vault.db().prepare("SELECT id FROM agent_anomalies").value();
  // Version-4 form: the third group starts with 4, and the fourth group starts with 8, 9, a or b.
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  while (statement.step().value()) {
    const std::string id = statement.row().text(0).value();
    EXPECT_TRUE(std::regex_match(id, uuid_v4)) << id;
    ids.insert(id);
  }
  // Twenty distinct ids from twenty rows written at the same clock second means no id repeats.
  EXPECT_EQ(ids.size(), 20u);
}

// Tracking rows as "project:first:last:count", in project order.
std::string tracked(VaultFixture& v) {
  // group_concat yields NULL, shown as "NULL", when there are no rows.
  return value(v.db(), "SELECT group_concat(project_id || ':' || first_seen_at || ':' || last_seen_at || ':' || "
                       "access_count, ' ') FROM (SELECT * FROM agent_project_access ORDER BY project_id)");
}

std::string unusual(VaultFixture& v) {
  // Each row reads "project=details", ordered by detection time and then project.
  return value(v.db(), "SELECT group_concat(project_id || '=' || details, ' / ') FROM (SELECT * FROM "
                       "agent_anomalies WHERE anomaly_type = 'unusual_project_access' ORDER BY detected_at, project_id)");
}

// Project tracking, as the checks of granted calls run it.
TEST(TrackProjectAccess, OnlyGlobalTokensWithDetectionOn) {
  // Project- and branch-scoped tokens are granted access but leave no tracking rows.
  for (const char* scope : {"project", "branch"}) {
    Vault vault(scope);
    EXPECT_EQ(vault.access("A", kNow), "ok");
    EXPECT_EQ(vault.count("agent_project_access"), 0) << scope;
  }
  Vault vault;
  vault.settings({.agent_anomaly_detection_enabled = 0});
  EXPECT_EQ(vault.access("A", kNow), "ok");
  EXPECT_EQ(vault.count("agent_project_access"), 0);
}

// Worked through with the default threshold of 3: A, B and C at kNow are the first three, so
// nothing is flagged. A again at +10 is not new. D at +20 follows 3 distinct projects in the hour,
// which reaches the threshold, so it is flagged. E at +30 follows 4, so it is flagged too.
TEST(TrackProjectAccess, TheFourthNewProjectWithinTheHourIsUnusual) {
  Vault vault;
  for (const char* p : {"A", "B", "C"}) EXPECT_EQ(vault.access(p, kNow), "ok");
  EXPECT_EQ(unusual(vault), "NULL");
  EXPECT_EQ(vault.access("A", kNow + 10), "ok");
  EXPECT_EQ(vault.access("D", kNow + 20), "ok");
  EXPECT_EQ(vault.access("E", kNow + 30), "ok");
  EXPECT_EQ(unusual(vault),
            "D=Token accessed a new project 'D' after touching 3 distinct projects in the last hour. / "
            "E=Token accessed a new project 'E' after touching 4 distinct projects in the last hour.");
  const std::string t = std::to_string(kNow);
  // A's row keeps its first sighting at kNow and moves its last to kNow + 10 with count 2. Every
  // other project was seen once.
  EXPECT_EQ(tracked(vault), "A:" + t + ":" + std::to_string(kNow + 10) + ":2 B:" + t + ":" + t + ":1 C:" + t + ":" + t +
                                ":1 D:" + std::to_string(kNow + 20) + ":" + std::to_string(kNow + 20) + ":1 E:" +
                                std::to_string(kNow + 30) + ":" + std::to_string(kNow + 30) + ":1");
}

TEST(TrackProjectAccess, TheWindowIncludesExactly3600SecondsAgo) {
  for (const auto& [age, expected] : {std::pair{3600, "yes"}, std::pair{3601, "no"}}) {
    Vault vault;
    const auto seen = std::to_string(kNow - age);
    // The fourth value is last_seen_at. C, seen `age` seconds ago, is the third project in the
    // window only if 3600 seconds still counts.
    vault.exec("INSERT INTO agent_project_access VALUES ('t1', 'A', 0, " + std::to_string(kNow) + ", 1), "
               "('t1', 'B', 0, " + std::to_string(kNow) + ", 1), ('t1', 'C', 0, " + seen + ", 1)");
    EXPECT_EQ(vault.access("D", kNow), "ok");
    EXPECT_EQ(vault.count("agent_anomalies") == 1 ? "yes" : "no", std::string(expected)) << "age " << age;
  }
}

TEST(TrackProjectAccess, AProjectSeenLongAgoIsNeverNewAgain) {
  Vault vault;
  // A was last seen at 0, far outside the hour, while B, C and D give 3 recent projects.
  vault.exec("INSERT INTO agent_project_access VALUES ('t1', 'A', 0, 0, 7), ('t1', 'B', 0, " + std::to_string(kNow) +
             ", 1), ('t1', 'C', 0, " + std::to_string(kNow) + ", 1), ('t1', 'D', 0, " + std::to_string(kNow) + ", 1)");
  // A still has a row, so it is not new: no anomaly, and its count goes from 7 to 8 with
  // last_seen_at moved to kNow.
  EXPECT_EQ(vault.access("A", kNow), "ok");
  EXPECT_EQ(vault.count("agent_anomalies"), 0);
  EXPECT_EQ(value(vault.db(), "SELECT access_count || ':' || last_seen_at FROM agent_project_access "
                              "WHERE project_id = 'A'"),
            "8:" + std::to_string(kNow));
}

TEST(TrackProjectAccess, AThresholdBelowOneCountsAsOne) {
  Vault vault;
  // A threshold of 0 reads as 1, so a single earlier project is enough to flag the next new one.
  vault.settings({.agent_anomaly_project_threshold = 0});
  EXPECT_EQ(vault.access("A", kNow), "ok");
  EXPECT_EQ(vault.count("agent_anomalies"), 0);  // the very first project never is unusual
  EXPECT_EQ(vault.access("B", kNow), "ok");
  EXPECT_EQ(unusual(vault), "B=Token accessed a new project 'B' after touching 1 distinct projects in the last hour.");
}

// The access that revokes the token is refused, and neither counted nor tracked.
TEST(TrackProjectAccess, TheAccessThatRevokesIsRefused) {
  Vault vault;
  vault.settings({.agent_auto_revoke_on_anomaly = 1, .agent_anomaly_project_threshold = 1});
  EXPECT_EQ(vault.access("A", kNow), "ok");
  // With threshold 1, B follows one project and is flagged. The token is revoked in the same
  // check, and that check is refused.
  EXPECT_EQ(vault.access("B", kNow), "-32001 Invalid token");
  EXPECT_EQ(vault.token_state(), "1|" + std::to_string(kNow) + "|anomaly_engine");
  // The refused access to B is neither tracked nor added to use_count, so use_count stays at A's
  // 1.
  EXPECT_EQ(tracked(vault), "A:" + std::to_string(kNow) + ":" + std::to_string(kNow) + ":1");
  EXPECT_EQ(value(vault.db(), "SELECT use_count FROM agent_tokens"), "1");
  // Once revoked, the gate refuses with a different message from the refusal of the check that
  // revoked it.
  EXPECT_EQ(vault.access("A", kNow), "-32001 Invalid or expired token");
}

// Tracking is part of the grant: a grant that cannot be tracked is no grant, and counts nothing.
// An anomaly that cannot be written changes no answer.
TEST(TrackProjectAccess, AFailedTrackingFailsTheGrantAFailedAnomalyDoesNot) {
  {
    Vault vault;
    vault.exec("DROP TABLE agent_project_access");
    // The error carries SQLite's message after "Access check failed: ".
    EXPECT_EQ(vault.access("A", kNow), "-32603 Access check failed: no such table: agent_project_access");
    EXPECT_EQ(value(vault.db(), "SELECT use_count FROM agent_tokens"), "0");
  }
  {
    // The count and the tracking row commit together: a tracking row that cannot be written
    // takes the count back with it.
    Vault vault;
    vault.exec("CREATE TRIGGER no_tracking BEFORE INSERT ON agent_project_access BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(vault.access("A", kNow), "-32603 Access check failed: no");
    // The trigger's abort rolls back the use count and last_used_at together with the tracking
    // row.
    EXPECT_EQ(value(vault.db(), "SELECT use_count || '|' || COALESCE(last_used_at, 'NULL') FROM agent_tokens"), "0|NULL");
  }
  Vault vault;
  vault.settings({.agent_anomaly_project_threshold = 1});
  vault.exec("DROP TABLE agent_anomalies");
  EXPECT_EQ(vault.access("A", kNow), "ok");
  // B is flagged, but its anomaly row cannot be written. With revoke off by default the call is
  // still granted, and both projects are tracked.
  EXPECT_EQ(vault.access("B", kNow), "ok");
  EXPECT_EQ(vault.count("agent_project_access"), 2);
}

}  // namespace
