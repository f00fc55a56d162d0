#include "vault/db/commit_group.hpp"

#include <exception>

namespace vault::db {
namespace {

// The group's own statements, stepped directly: the group holds the write lock for them.
bool run_statement(Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  return statement && sqlite3_step(statement->handle()) == SQLITE_DONE;
}

bool in_transaction(const Connection& db) { return sqlite3_get_autocommit(db.handle()) == 0; }

}  // namespace

std::expected<void, DbError> CommitGroup::run(const std::function<void(Connection&)>& work) {
  ++arriving_;
  std::unique_lock lock(mutex_);
  --arriving_;
  if (connection_ && !open_transaction_ && std::chrono::steady_clock::now() - opened_at_ >= max_lifetime_) {
    connection_.reset();
  }
  if (!connection_) {
    auto opened = open_();
    if (!opened) {
      joined_done_.notify_one();  // a leader may be waiting for this caller
      return std::unexpected(opened.error());
    }
    connection_ = std::move(*opened);
    opened_at_ = std::chrono::steady_clock::now();
  }
  std::exception_ptr thrown;
  const auto run_work = [&] {
    try {
      work(*connection_);
    } catch (...) {
      thrown = std::current_exception();
    }
  };

  if (open_transaction_) {
    // Join the open transaction. A failed statement before may have made SQLite roll it back:
    // then a new one, under the write lock the first caller holds for the group.
    const std::uint64_t mine = group_;
    ++joined_;
    if (!in_transaction(*connection_)) (void)run_statement(*connection_, "BEGIN IMMEDIATE");
    run_work();
    joined_done_.notify_one();
    group_ended_.wait(lock, [&] { return ended_ > mine; });
    if (thrown) std::rethrow_exception(thrown);
    return {};
  }

  // Lead a new transaction.
  std::unique_lock<std::mutex> write_lock;
  if (write_lock_) write_lock = std::unique_lock(*write_lock_);
  if (!run_statement(*connection_, "BEGIN IMMEDIATE")) {
    run_work();  // alone, its statements each on their own
  } else {
    const std::uint64_t mine = group_;
    open_transaction_ = true;
    joined_ = 1;
    run_work();
    // Others about to add their statements find the transaction open while this caller waits.
    while (joined_ < kMaxCallers && arriving_.load() > 0) joined_done_.wait(lock);
    if (in_transaction(*connection_) && !run_statement(*connection_, "COMMIT") && in_transaction(*connection_)) {
      (void)run_statement(*connection_, "ROLLBACK");
    }
    open_transaction_ = false;
    joined_ = 0;
    group_ = mine + 1;
    ended_ = mine + 1;
  }
  if (write_lock.owns_lock()) write_lock.unlock();
  lock.unlock();
  group_ended_.notify_all();
  if (thrown) std::rethrow_exception(thrown);
  return {};
}

}  // namespace vault::db
