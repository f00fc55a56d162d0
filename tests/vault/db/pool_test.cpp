// The connection pool: what it opens, how it lends, and in which order waiters are served.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "vault/db/pool.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using vault::db::Pool;
using vault::db::PoolSettings;

std::int64_t scalar(vault::db::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->row().integer(0).value();
}

TEST(Pool, NeverCreatesTheDatabase) {
  test_support::TempDir dir;
  const auto missing = dir.path() / "secrets.db";
  for (const std::string& path : {missing.string(), "sqlite://" + missing.string(), "sqlite:" + missing.string() + "?mode=rwc"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Pool::open(path));
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

TEST(Pool, APlainPathIsTheFileOfThatVeryName) {
  test_support::TempDir dir;
  vault_test::VaultFixture vault;
  // '?', '#' and '%' are ordinary in file names; nothing of them is read as a URL.
  const auto odd = dir.path() / "vault?mode=ro#x%41.db";
  std::filesystem::copy_file(vault.path(), odd);
  auto pool = Pool::open(odd.string());
  ASSERT_TRUE(pool) << pool.error().message;
  auto connection = pool->acquire();
  ASSERT_TRUE(connection);
  EXPECT_TRUE((*connection)->execute_script("INSERT INTO projects (id, name) VALUES ('p', 'p')"));
  EXPECT_EQ(scalar(**connection, "SELECT count(*) FROM projects"), 1);
}

// A vault file replaced on disk (a copy moved over it, a backup restored) is what the next
// borrower reads: no connection goes on serving the file that was there before, neither the
// pool's own nor the commit group's.
TEST(Pool, AConnectionOnAReplacedFileIsNotLentAgain) {
  test_support::TempDir dir;
  const auto path = dir.path() / "secrets.db";
  const auto replacement = dir.path() / "restored.db";
  {
    auto db = vault::db::Connection::open(path.string(), vault::db::OpenMode::ReadWriteCreate).value();
    db.execute_script("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)").value();
  }
  auto pool = Pool::open(path.string()).value();
  const auto read_group = [&] {
    std::int64_t seen = -1;
    EXPECT_TRUE(pool.in_commit_group([&](vault::db::Connection& db) { seen = scalar(db, "SELECT v FROM t"); }));
    return seen;
  };
  {
    auto connection = pool.acquire().value();
    EXPECT_EQ(scalar(*connection, "SELECT v FROM t"), 1);
  }
  EXPECT_EQ(read_group(), 1);
  for (const std::int64_t value : {2, 3}) {
    std::filesystem::copy_file(path, replacement, std::filesystem::copy_options::overwrite_existing);
    {
      auto db = vault::db::Connection::open(replacement.string()).value();
      db.execute_script("UPDATE t SET v = " + std::to_string(value)).value();
    }
    std::filesystem::rename(replacement, path);
    {
      auto connection = pool.acquire().value();
      EXPECT_EQ(scalar(*connection, "SELECT v FROM t"), value);
    }
    EXPECT_EQ(read_group(), value);
  }
}

// A vault path that is a link, pointed at another file, is noticed like a file moved over the
// path: the next borrower, and the commit group, read the file the link leads to now. The same
// through the URL form, whose path may be escaped.
TEST(Pool, ALinkPointedElsewhereIsFollowedAtTheNextLoan) {
  test_support::TempDir dir;
  const auto first = dir.path() / "first.db";
  const auto second = dir.path() / "second copy.db";
  for (const auto& [file, value] : {std::pair{first, 1}, std::pair{second, 2}}) {
    auto db = vault::db::Connection::open(file.string(), vault::db::OpenMode::ReadWriteCreate).value();
    db.execute_script("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (" + std::to_string(value) + ")").value();
  }
  const auto link = dir.path() / "secrets.db";
  for (const std::string& named : {link.string(), "sqlite://" + (dir.path() / "secrets%2Edb").string()}) {
    SCOPED_TRACE(named);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(first, link);
    auto pool = Pool::open(named).value();
    const auto read_group = [&] {
      std::int64_t seen = -1;
      EXPECT_TRUE(pool.in_commit_group([&](vault::db::Connection& db) { seen = scalar(db, "SELECT v FROM t"); }));
      return seen;
    };
    EXPECT_EQ(scalar(*pool.acquire().value(), "SELECT v FROM t"), 1);
    EXPECT_EQ(read_group(), 1);
    for (const auto& [target, value] : {std::pair{second, 2}, std::pair{first, 1}}) {
      std::filesystem::remove(link);
      std::filesystem::create_symlink(target, link);
      EXPECT_EQ(scalar(*pool.acquire().value(), "SELECT v FROM t"), value);
      EXPECT_EQ(read_group(), value);
    }
  }
}

TEST(Pool, TheSqliteFormIsReadAsAUrl) {
  vault_test::VaultFixture vault;
  const std::string path = vault.path().string();
  auto read_only = Pool::open("sqlite://" + path + "?mode=ro");
  ASSERT_TRUE(read_only) << read_only.error().message;
  auto connection = read_only->acquire();
  ASSERT_TRUE(connection);
  auto refused = (*connection)->execute_script("INSERT INTO projects (id, name) VALUES ('p', 'p')");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("readonly"), std::string::npos);

  auto plain = Pool::open("sqlite:" + path);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->acquire());
}

TEST(Pool, ConnectionsHaveForeignKeysAndWaitForALockHeldElsewhere) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string());
  ASSERT_TRUE(pool);
  auto connection = pool->acquire();
  ASSERT_TRUE(connection);
  EXPECT_EQ(scalar(**connection, "PRAGMA foreign_keys"), 1);

  // Another connection (the desktop application, say) holds the write lock for a moment; the
  // pooled connection's write waits for it instead of failing.
  auto other = vault::db::Connection::open(vault.path().string()).value();
  ASSERT_TRUE(other.execute_script("BEGIN EXCLUSIVE"));
  std::thread release([&other] {
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(other.execute_script("COMMIT"));
  });
  EXPECT_TRUE((*connection)->execute_script("CREATE TABLE waited (x INTEGER)"));
  release.join();
}

// A loan for work nobody waits for gives up on a lock held elsewhere after its own short wait;
// the connection's next loan waits the pool's time-out again. That time-out is far longer than
// the second the lock is held then, so that a loaded machine's late wake-up cannot outlast it.
TEST(Pool, ALoanWithItsOwnLockWaitGivesUpSooner) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string(), PoolSettings{.max_connections = 1, .busy_timeout = 10s});
  ASSERT_TRUE(pool);
  auto other = vault::db::Connection::open(vault.path().string()).value();
  ASSERT_TRUE(other.execute_script("BEGIN EXCLUSIVE"));
  {
    auto hurried = pool->acquire(100ms);
    ASSERT_TRUE(hurried);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE((*hurried)->execute_script("CREATE TABLE hurried (x INTEGER)"));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);
  }
  auto patient = pool->acquire();  // the same connection, the only one
  ASSERT_TRUE(patient);
  std::thread release([&other] {
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(other.execute_script("COMMIT"));
  });
  EXPECT_TRUE((*patient)->execute_script("CREATE TABLE patient (x INTEGER)"));
  release.join();
}

// An idle connection goes back to the next caller; one returned inside a transaction is closed
// (which rolls the transaction back) instead of carrying it into the next caller's work.
TEST(Pool, ReusesIdleConnectionsAndClosesOneLeftInATransaction) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string());
  ASSERT_TRUE(pool);
  sqlite3* first = nullptr;
  {
    auto connection = pool->acquire();
    ASSERT_TRUE(connection);
    first = (*connection)->handle();
  }
  {
    auto again = pool->acquire();
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->handle(), first);
    ASSERT_TRUE((*again)->execute_script("BEGIN; INSERT INTO projects (id, name) VALUES ('p', 'p')"));
  }
  EXPECT_EQ(pool->open_connections(), 0u);
  auto fresh = pool->acquire();
  ASSERT_TRUE(fresh);
  EXPECT_NE(sqlite3_get_autocommit((*fresh)->handle()), 0);
  EXPECT_EQ(scalar(**fresh, "SELECT count(*) FROM projects"), 0);
  EXPECT_EQ(pool->open_connections(), 1u);
}

TEST(Pool, AConnectionPastItsLifetimeIsClosedOnReturn) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string(), PoolSettings{.max_lifetime = 0ms});
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->open_connections(), 0u);
  { auto connection = pool->acquire(); }
  EXPECT_EQ(pool->open_connections(), 0u);
  // The commit group's connection is replaced as well, and what went through it stays.
  for (const char* id : {"p1", "p2"}) {
    ASSERT_TRUE(pool->in_commit_group([id](vault::db::Connection& db) {
      EXPECT_TRUE(db.execute_script("INSERT INTO projects (id, name) VALUES ('" + std::string(id) + "', 'p')"));
    }));
  }
  EXPECT_EQ(vault.count("projects"), 2);
}

TEST(Pool, AWaiterThatGetsNoConnectionInTimeFails) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string(), PoolSettings{.max_connections = 1, .acquire_timeout = 20ms});
  ASSERT_TRUE(pool);
  auto held = pool->acquire();
  ASSERT_TRUE(held);
  auto waited = pool->acquire();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, vault::db::kPoolTimeoutText);
}

TEST(Pool, WaitersAreServedInArrivalOrder) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string(), PoolSettings{.max_connections = 1, .acquire_timeout = 30s});
  ASSERT_TRUE(pool);
  auto held = std::optional(pool->acquire());
  ASSERT_TRUE(*held);
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      auto connection = pool->acquire();
      ASSERT_TRUE(connection);
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    // Each waiter is in the queue before the next one arrives.
    const auto queued = static_cast<std::size_t>(i + 1);
    while (pool->waiting() < queued) std::this_thread::yield();
  }
  held.reset();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// Sixteen threads borrowing again and again from four connections: each gets its turn, never
// more than four are lent or open at once, and each borrower writes on its own connection.
TEST(Pool, SixteenThreadsShareFourConnections) {
  vault_test::VaultFixture vault;
  constexpr int kThreads = 16, kLoans = 25;
  auto pool = Pool::open(vault.path().string(), PoolSettings{.max_connections = 4});
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->acquire().value()->execute_script("CREATE TABLE loans (thread INTEGER)"));
  std::atomic<int> lent{0}, most_lent{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLoans; ++i) {
        auto connection = pool->acquire();
        if (!connection) {
          ++failures;
          continue;
        }
        const int now = ++lent;
        for (int seen = most_lent.load(); now > seen && !most_lent.compare_exchange_weak(seen, now);) {
        }
        if (!(*connection)->execute_script("INSERT INTO loans VALUES (" + std::to_string(t) + ")")) ++failures;
        --lent;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(most_lent.load(), 4);
  EXPECT_LE(pool->open_connections(), 4u);
  auto connection = pool->acquire();
  ASSERT_TRUE(connection);
  EXPECT_EQ(scalar(**connection, "SELECT count(*) FROM loans"), kThreads * kLoans);
}

// Callers arriving together share one transaction of the commit group; each returns only once
// its writes are committed, while pooled connections write beside them.
TEST(CommitGroup, EveryCallerReturnsWithItsWritesCommitted) {
  vault_test::VaultFixture vault;
  vault.exec("CREATE TABLE grouped (caller INTEGER, turn INTEGER)");
  auto pool = Pool::open(vault.path().string());
  ASSERT_TRUE(pool);
  constexpr int kCallers = 16;
  constexpr int kTurns = 25;
  std::atomic<int> unseen{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int t = 0; t < kTurns; ++t) {
        const auto values = "(" + std::to_string(c) + ", " + std::to_string(t) + ")";
        if (c % 4 == 3) {  // a pooled connection's own write, beside the group
          auto connection = pool->acquire();
          ASSERT_TRUE(connection);
          ASSERT_TRUE((*connection)->execute_script("INSERT INTO grouped VALUES " + values));
          continue;
        }
        ASSERT_TRUE(pool->in_commit_group([&](vault::db::Connection& db) {
          EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 0);
          EXPECT_TRUE(db.execute_script("INSERT INTO grouped VALUES " + values));
        }));
        auto reader = pool->acquire();
        ASSERT_TRUE(reader);
        if (scalar(**reader, "SELECT count(*) FROM grouped WHERE caller = " + std::to_string(c) + " AND turn = " +
                                 std::to_string(t)) != 1) {
          ++unseen;
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(unseen.load(), 0);
  auto connection = pool->acquire();
  ASSERT_TRUE(connection);
  EXPECT_EQ(scalar(**connection, "SELECT count(*) FROM grouped"), kCallers * kTurns);
}

TEST(CommitGroup, AFailingCallerIsToldAndTheGroupGoesOn) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string());
  ASSERT_TRUE(pool);
  EXPECT_THROW((void)pool->in_commit_group([](vault::db::Connection&) { throw std::runtime_error("work failed"); }),
               std::runtime_error);
  ASSERT_TRUE(pool->in_commit_group([](vault::db::Connection& db) {
    EXPECT_TRUE(db.execute_script("INSERT INTO projects (id, name) VALUES ('p', 'p')"));
  }));
  EXPECT_EQ(vault.count("projects"), 1);
}

// Another connection (the desktop application, say) keeps the write lock past the busy time-out:
// the work does not run without the transaction (its writes could not be committed with the
// answer), the caller gets the database's text, and nothing waits forever.
TEST(CommitGroup, WithoutATransactionTheWorkDoesNotRun) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string(), PoolSettings{.busy_timeout = 20ms});
  ASSERT_TRUE(pool);
  auto other = vault::db::Connection::open(vault.path().string()).value();
  ASSERT_TRUE(other.execute_script("BEGIN IMMEDIATE"));
  bool ran = false;
  auto refused = pool->in_commit_group([&](vault::db::Connection&) { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "database is locked");
  EXPECT_FALSE(ran);
  ASSERT_TRUE(other.execute_script("COMMIT"));
  ASSERT_TRUE(pool->in_commit_group([](vault::db::Connection& db) { EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 0); }));
}

// A reader that holds its lock past the busy time-out keeps the commit from being written: the
// group's callers learn it, and what they wrote is gone.
TEST(CommitGroup, ACommitThatFailsIsEveryCallersFailure) {
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string(), PoolSettings{.busy_timeout = 20ms});
  ASSERT_TRUE(pool);
  auto reader = vault::db::Connection::open(vault.path().string()).value();
  ASSERT_TRUE(reader.execute_script("BEGIN; SELECT count(*) FROM projects;"));
  auto failed = pool->in_commit_group([](vault::db::Connection& db) {
    EXPECT_TRUE(db.execute_script("INSERT INTO projects (id, name) VALUES ('p', 'p')"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "database is locked");
  ASSERT_TRUE(reader.execute_script("COMMIT"));
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM projects"), 0);
}

}  // namespace

namespace {

// A thread that holds the pool's write lock (inside a transaction) and then writes through a
// second connection of the same pool would wait for itself forever: debug builds stop there
// with a message instead.
#if !defined(NDEBUG) && !defined(__SANITIZE_THREAD__)
TEST(WriteLockDeathTest, WritingThroughASecondConnectionWhileHoldingItStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vault_test::VaultFixture vault;
  auto pool = Pool::open(vault.path().string()).value();
  EXPECT_DEATH(
      {
        auto second = pool.acquire().value();
        (void)pool.in_commit_group([&](vault::db::Connection&) {
          auto insert = second->prepare("INSERT INTO projects (id, name) VALUES ('p', 'p')").value();
          (void)insert.run();
        });
      },
      "already holds the pool's write lock");
}
#endif

}  // namespace
