// The commit group's hard cases: what an answer says when COMMIT fails after or before its commit
// point, a vault replaced while a transaction is open, a BEGIN that fails with callers queued
// behind it, a group that is full or meets the desktop application's turn.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vault/db/commit_group.hpp"
#include "vault/db/fake_turn_clock.hpp"
#include "vault/db/faulty_vfs.hpp"
#include "vault/db/pool.hpp"
#include "vault/fixture/vault_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using vault::db::Connection;
using vault::db::Pool;
using vault::db::PoolSettings;
using vault_test::Fault;

std::int64_t scalar(const std::filesystem::path& file, std::string_view sql) {
  auto db = Connection::open(file.string()).value();
  auto statement = db.prepare(sql).value();
  EXPECT_TRUE(statement.step().value_or(false));
  return statement.row().integer(0).value();
}

std::string integrity(const std::filesystem::path& file) {
  auto db = Connection::open(file.string()).value();
  auto statement = db.prepare("PRAGMA integrity_check").value();
  EXPECT_TRUE(statement.step().value_or(false));
  return statement.row().text(0).value();
}

// A pool on the vault through the faulty VFS, its faults disarmed.
Pool faulty_pool(const vault_test::VaultFixture& vault, PoolSettings settings = {}) {
  vault_test::register_faulty_vfs();
  auto& state = vault_test::faulty_vfs_state();
  state.armed = Fault::None;
  state.every_time = false;
  state.fired = 0;
  return Pool::open("sqlite:" + vault.path().string() + "?vfs=" + vault_test::kFaultyVfs, settings).value();
}

std::expected<void, vault::db::DbError> insert(const Pool& pool, std::string_view id) {
  return pool.in_commit_group([&](Connection& db) {
    auto statement = db.prepare("INSERT INTO projects (id, name) VALUES (?, ?)").value();
    ASSERT_TRUE(statement.bind_all({id, id}));
    ASSERT_TRUE(statement.run());
  });
}

// An answer is what COMMIT did: a failure after the commit point (the lock not moved back once
// the journal is gone) is a commit, a failure before it (a sync) is not. With several callers in
// the group, every one of them is answered alike, and the next group works.
TEST(CommitGroup, AnAnswerIsWhatCommitDid) {
  struct Case {
    Fault fault;
    bool committed;
  };
  for (const Case c : {Case{Fault::UnlockToShared, true}, Case{Fault::Sync, false}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    vault_test::VaultFixture vault;
    const Pool pool = faulty_pool(vault);
    constexpr int kCallers = 6;
    std::latch in_group(kCallers);
    std::vector<std::thread> callers;
    std::atomic<int> ok{0}, failed{0};
    vault_test::faulty_vfs_state().armed = c.fault;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        in_group.arrive_and_wait();
        const auto answer = insert(pool, "p" + std::to_string(i));
        ++(answer ? ok : failed);
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_GE(vault_test::faulty_vfs_state().fired.load(), 1);
    const std::int64_t stored = scalar(vault.path(), "SELECT count(*) FROM projects");
    EXPECT_EQ(stored, ok.load()) << "every ok answer is a stored row, every stored row an ok answer";
    if (c.committed) {
      EXPECT_EQ(failed.load(), 0);
    } else {
      EXPECT_GE(failed.load(), 1);
    }
    ASSERT_TRUE(insert(pool, "after"));
    EXPECT_EQ(scalar(vault.path(), "SELECT count(*) FROM projects WHERE id = 'after'"), 1);
    EXPECT_EQ(integrity(vault.path()), "ok");
  }
}

// A file moved over the vault while a group's transaction is open takes none of its writes, nor
// does the old file's journal reach it, also when the rollback cannot remove that journal: the
// callers are told, and the next group writes into the new file.
TEST(CommitGroup, AVaultReplacedDuringATransactionTakesNoWrite) {
  for (const bool rollback_fails : {false, true}) {
    SCOPED_TRACE(rollback_fails);
    vault_test::VaultFixture vault;
    vault_test::VaultFixture replacement;
    replacement.exec("INSERT INTO projects (id, name) VALUES ('kept', 'kept')");
    const Pool pool = faulty_pool(vault);
    const std::filesystem::path journal = vault.path().string() + "-journal";
    auto answer = pool.in_commit_group([&](Connection& db) {
      ASSERT_TRUE(db.execute_script("INSERT INTO projects (id, name) VALUES ('lost', 'lost')"));
      ASSERT_TRUE(std::filesystem::exists(journal));
      std::filesystem::rename(replacement.path(), vault.path());
      if (rollback_fails) {
        vault_test::faulty_vfs_state().every_time = true;
        vault_test::faulty_vfs_state().armed = Fault::DeleteJournal;
      }
    });
    vault_test::faulty_vfs_state().armed = Fault::None;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, vault::db::kVaultReplacedText);
    EXPECT_FALSE(std::filesystem::exists(journal)) << "a journal of the old file beside the new one";
    EXPECT_EQ(integrity(vault.path()), "ok");
    EXPECT_EQ(scalar(vault.path(), "SELECT count(*) FROM projects WHERE id = 'kept'"), 1);
    EXPECT_EQ(scalar(vault.path(), "SELECT count(*) FROM projects WHERE id = 'lost'"), 0);
    ASSERT_TRUE(insert(pool, "next"));
    EXPECT_EQ(scalar(vault.path(), "SELECT count(*) FROM projects WHERE id IN ('kept', 'next')"), 2);
  }
}

// The desktop application holds its write lock past keld's busy time-out: every call waiting for
// the group's BEGIN is answered with the failure at once, not after a time-out of its own each;
// nothing of them runs, and a call made once the lock is free is served.
TEST(CommitGroup, CallersQueuedBehindABeginThatFailsAreAnsweredTogether) {
  vault_test::VaultFixture vault;
  constexpr auto kBusy = 400ms;
  const Pool pool = Pool::open(vault.path().string(), PoolSettings{.busy_timeout = kBusy}).value();
  auto desktop = Connection::open(vault.path().string()).value();
  ASSERT_TRUE(desktop.execute_script("BEGIN IMMEDIATE"));
  constexpr int kCallers = 12;
  std::atomic<int> ran{0}, locked{0};
  std::vector<std::thread> callers;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      const auto answer = pool.in_commit_group([&](Connection&) { ++ran; });
      if (!answer && answer.error().message == "database is locked") ++locked;
    });
  }
  for (auto& caller : callers) caller.join();
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(locked.load(), kCallers);
  // One after the other they would take kCallers time-outs; together, one (and its allowance for
  // the desktop's turns), give or take a late starter.
  EXPECT_LT(took, kBusy * kCallers / 3);
  ASSERT_TRUE(desktop.execute_script("COMMIT"));
  EXPECT_TRUE(insert(pool, "served"));
}

// A caller waiting to join a group whose BEGIN fails is answered with that failure, and leaves
// no count behind: the next group's first caller, which may have begun meanwhile and waits for
// the callers about to join it, goes on to commit. Which of them runs first is the scheduler's
// choice, so many rounds are played, on a clock that stays outside the desktop's windows; a
// round whose callers are not all answered in time has a group waiting for a caller that is
// gone (one more caller then sets it free).
TEST(CommitGroup, ACallerToldOfAFailedBeginHoldsUpNoLaterGroup) {
  vault_test::VaultFixture vault;
  vault_test::register_faulty_vfs();
  auto& faults = vault_test::faulty_vfs_state();
  faults.armed = Fault::None;
  faults.every_time = false;
  faults.fired = 0;
  vault_test::FakeTurnClock clock(vault_test::at(1'700'000'000'000ms) + 200ms);
  const std::string uri = "file:" + vault.path().string() + "?vfs=" + vault_test::kFaultyVfs;
  vault::db::CommitGroup group([&]() -> std::expected<std::unique_ptr<Connection>, vault::db::DbError> {
    auto opened = Connection::open(uri, vault::db::OpenMode::ReadWriteUri);
    if (!opened) return std::unexpected(opened.error());
    return std::make_unique<Connection>(std::move(*opened));
  }, std::make_shared<std::mutex>(), std::make_shared<vault::db::DesktopTurn>(clock), 1h);
  const auto insert_row = [&](const std::string& id) {
    return group.run([&](Connection& db) {
      auto statement = db.prepare("INSERT INTO projects (id, name) VALUES (?, ?)").value();
      ASSERT_TRUE(statement.bind_all({id, id}));
      ASSERT_TRUE(statement.run());
    });
  };

  // A sanitizer build starts threads tens of times slower: fewer rounds keep it within its time.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 100;
#else
  constexpr int kRounds = 400;
#endif
  constexpr int kCallers = 32;
  int failed_begins = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::latch start(kCallers);
    std::mutex mutex;
    std::condition_variable answered;
    int answers = 0;
    std::vector<std::thread> callers;
    faults.armed = Fault::LockShared;  // the next BEGIN fails
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        start.arrive_and_wait();
        const auto answer = insert_row("r" + std::to_string(round) + "c" + std::to_string(i));
        std::lock_guard lock(mutex);
        ++answers;
        if (!answer) ++failed_begins;
        answered.notify_all();
      });
    }
    bool all_answered = false;
    {
      std::unique_lock lock(mutex);
      all_answered = answered.wait_for(lock, 10s, [&] { return answers == kCallers; });
      if (!all_answered) {
        ADD_FAILURE() << "round " << round << ": " << kCallers - answers << " of " << kCallers
                      << " callers not answered within 10 s";
      }
    }
    if (!all_answered) {
      EXPECT_TRUE(insert_row("set free"));
      for (auto& caller : callers) caller.join();
      return;
    }
    for (auto& caller : callers) caller.join();
  }
  EXPECT_GE(failed_begins, kRounds);  // every round's first BEGIN failed, for one caller at least
  EXPECT_EQ(scalar(vault.path(), "SELECT count(*) FROM projects WHERE id LIKE 'r%'"),
            kRounds * kCallers - failed_begins);
  EXPECT_EQ(integrity(vault.path()), "ok");
}

// Each caller's work notes the transaction it ran in (counted by the connection's commits and
// rollbacks), so that tests can see which callers shared one.
class TransactionLog {
 public:
  // Call from inside a work: the number of the transaction the work runs in.
  std::int64_t note(Connection& db) {
    std::lock_guard lock(mutex_);
    if (hooked_ != db.handle()) {
      hooked_ = db.handle();
      sqlite3_commit_hook(db.handle(), &TransactionLog::on_end, this);
      sqlite3_rollback_hook(db.handle(), &TransactionLog::on_end_void, this);
    }
    const std::int64_t number = ended_.load();
    ++callers_[number];
    return number;
  }
  std::size_t largest() const {
    std::lock_guard lock(mutex_);
    std::size_t most = 0;
    for (const auto& [number, callers] : callers_) most = std::max(most, callers);
    return most;
  }

 private:
  static int on_end(void* self) {
    ++static_cast<TransactionLog*>(self)->ended_;
    return 0;
  }
  static void on_end_void(void* self) { ++static_cast<TransactionLog*>(self)->ended_; }

  mutable std::mutex mutex_;
  sqlite3* hooked_ = nullptr;
  std::atomic<std::int64_t> ended_{0};
  std::map<std::int64_t, std::size_t> callers_;
};

// 64 callers queue behind a slow first one: the caller that finds the group full closes it, so
// no transaction takes more than 32 callers' work, and every caller's work commits.
TEST(CommitGroup, AFullGroupTakesNoMoreCallers) {
  vault_test::VaultFixture vault;
  vault.exec("CREATE TABLE calls (n INTEGER)");
  const Pool pool = Pool::open(vault.path().string()).value();
  TransactionLog log;
  std::atomic<bool> first{true};
  constexpr int kCallers = 64;
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      ASSERT_TRUE(pool.in_commit_group([&](Connection& db) {
        log.note(db);
        if (first.exchange(false)) std::this_thread::sleep_for(200ms);  // the others queue meanwhile
        ASSERT_TRUE(db.execute_script("INSERT INTO calls VALUES (" + std::to_string(i) + ")"));
      }));
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_LE(log.largest(), 32u);
  EXPECT_GT(log.largest(), 1u) << "callers that came together shared a transaction";
  EXPECT_EQ(scalar(vault.path(), "SELECT count(*) FROM calls"), kCallers);
}

// The worst interleaving of the turn, on a clock the test moves: a loaded process whose open
// group meets the lead before a window. The callers that come then (joining, or leading the next
// group) run only once the window has passed, in a transaction of their own; the group that was
// open commits with what it had.
TEST(CommitGroup, NoWorkRunsInTheDesktopsWindowWhenLoaded) {
  vault_test::VaultFixture vault;
  const auto period_start = vault_test::at(1'700'000'000'000ms);
  vault_test::FakeTurnClock clock(period_start + 200ms);
  auto turn = std::make_shared<vault::db::DesktopTurn>(clock);
  auto write_lock = std::make_shared<std::mutex>();
  const std::string path = vault.path().string();
  vault::db::CommitGroup group([&]() -> std::expected<std::unique_ptr<Connection>, vault::db::DbError> {
    auto opened = Connection::open(path);
    if (!opened) return std::unexpected(opened.error());
    return std::make_unique<Connection>(std::move(*opened));
  }, write_lock, turn, 1h);

  TransactionLog log;
  turn->note_busy();  // other processes hold the lock now and then: loaded
  std::int64_t first_transaction = -1;
  std::vector<std::int64_t> later_transactions(4, -1);
  std::vector<std::chrono::system_clock::time_point> later_ran(4);
  std::latch first_running(1);
  std::thread leader([&] {
    ASSERT_TRUE(group.run([&](Connection& db) {
      first_transaction = log.note(db);
      first_running.count_down();
      std::this_thread::sleep_for(100ms);  // the others arrive while this group is open
      clock.set(period_start + 495ms);     // and the lead before the next window begins
      turn->note_busy();
    }));
  });
  first_running.wait();
  std::vector<std::thread> later;
  for (int i = 0; i < 4; ++i) {
    later.emplace_back([&, i] {
      ASSERT_TRUE(group.run([&](Connection& db) {
        later_transactions[i] = log.note(db);
        later_ran[i] = clock.now();
      }));
    });
  }
  leader.join();
  for (auto& caller : later) caller.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(later_transactions[i], first_transaction) << i;
    EXPECT_GE(later_ran[i], period_start + 610ms) << i << ": ran in the desktop's window";
  }
}

}  // namespace
