// The savepoint guard inside the commit group's transaction: what it keeps, what it takes back,
// and that none of its failures goes unreported, on a real vault file.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "vault/db/pool.hpp"
#include "vault/db/query.hpp"
#include "vault/db/savepoint.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace {

using vault::db::Connection;
using vault::db::DbError;
using vault::db::Pool;
using vault::db::Savepoint;

std::int64_t projects(vault_test::VaultFixture& vault) { return vault.count("projects"); }

std::int64_t owners(vault_test::VaultFixture& vault) {
  auto statement = vault.db().prepare("SELECT count(*) FROM owner").value();
  EXPECT_TRUE(statement.step().value());
  return statement.row().integer(0).value();
}

std::expected<void, DbError> insert_project(Connection& db, std::string_view id) {
  return vault::db::execute(db, "INSERT INTO projects (id, name) VALUES (?, ?)", {id, id});
}

// A step's writes stand when it releases, go back when it rolls back or throws; the writes of the
// transaction around it stay either way.
TEST(Savepoint, KeepsOrTakesBackOnlyItsOwnWrites) {
  enum class End { Release, RollBack, Throw };
  for (const End end : {End::Release, End::RollBack, End::Throw}) {
    SCOPED_TRACE(static_cast<int>(end));
    vault_test::VaultFixture vault;
    auto pool = Pool::open(vault.path().string()).value();
    const auto run = [&] {
      return pool.in_commit_group([&](Connection& db) {
        ASSERT_TRUE(insert_project(db, "before"));
        auto step = Savepoint::begin(db, "step").value();
        ASSERT_TRUE(insert_project(db, "inside"));
        if (end == End::Release) {
          EXPECT_TRUE(step.release());
        } else if (end == End::RollBack) {
          EXPECT_TRUE(step.roll_back());
        }
        if (end == End::Throw) throw std::runtime_error("the step's own failure");
      });
    };
    if (end == End::Throw) {
      EXPECT_THROW((void)run(), std::runtime_error);
    } else {
      EXPECT_TRUE(run());
    }
    EXPECT_EQ(projects(vault), end == End::Release ? 2 : 1);
  }
}

// SQLite rolls the whole transaction back under a step (a trigger's RAISE(ROLLBACK) does what a
// full disk does): ending the step reports that failure, not a missing savepoint; no later
// statement runs in autocommit, a later step cannot begin, and the group fails with the cause.
TEST(Savepoint, ATransactionLostUnderItIsReportedWithItsCause) {
  vault_test::VaultFixture vault;
  vault.exec("CREATE TRIGGER lose BEFORE INSERT ON projects WHEN NEW.id = 'lose' "
             "BEGIN SELECT RAISE(ROLLBACK, 'disk went away'); END");
  auto pool = Pool::open(vault.path().string()).value();
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release ? "release" : "roll back");
    auto ran = pool.in_commit_group([&](Connection& db) {
      ASSERT_TRUE(insert_project(db, release ? "kept-a" : "kept-b"));
      auto step = Savepoint::begin(db, "step").value();
      EXPECT_EQ(insert_project(db, "lose").error().message, "disk went away");
      auto ended = release ? step.release() : step.roll_back();
      ASSERT_FALSE(ended);
      EXPECT_EQ(ended.error().message, "disk went away");
      EXPECT_EQ(insert_project(db, "after").error().message, "disk went away");
      EXPECT_EQ(Savepoint::begin(db, "next").error().message, "disk went away");
      EXPECT_EQ(db.transaction_lost()->message, "disk went away");
    });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, "disk went away");
    EXPECT_EQ(projects(vault), 0);
  }
  // The group's next transaction is a fresh one.
  EXPECT_TRUE(pool.in_commit_group([](Connection& db) { ASSERT_TRUE(insert_project(db, "fresh")); }));
  EXPECT_EQ(projects(vault), 1);
}

// Writes that leave a deferred foreign key outstanding fail their own step at release, with the
// constraint's text, instead of the whole transaction at COMMIT; one outstanding before the step
// began is not the step's, and stays for COMMIT to refuse.
TEST(Savepoint, ADeferredConstraintFailsTheStepThatBrokeIt) {
  vault_test::VaultFixture vault;
  vault.exec("CREATE TABLE owner (project_id TEXT REFERENCES projects(id) DEFERRABLE INITIALLY DEFERRED)");
  auto pool = Pool::open(vault.path().string()).value();
  const auto orphan = [](Connection& db) {
    return vault::db::execute(db, "INSERT INTO owner VALUES ('nobody')", {});
  };
  auto ran = pool.in_commit_group([&](Connection& db) {
    ASSERT_TRUE(insert_project(db, "kept"));
    auto breaking = Savepoint::begin(db, "step").value();
    ASSERT_TRUE(insert_project(db, "taken-back"));
    ASSERT_TRUE(orphan(db));
    auto released = breaking.release();
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().message, vault::db::kDeferredForeignKeyText);
    auto clean = Savepoint::begin(db, "step").value();
    ASSERT_TRUE(insert_project(db, "also-kept"));
    EXPECT_TRUE(clean.release());
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(projects(vault), 2);
  EXPECT_EQ(owners(vault), 0);

  ran = pool.in_commit_group([&](Connection& db) {
    ASSERT_TRUE(orphan(db));
    auto step = Savepoint::begin(db, "step").value();
    ASSERT_TRUE(insert_project(db, "innocent"));
    EXPECT_TRUE(step.release());
  });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(projects(vault), 2);
}

}  // namespace
