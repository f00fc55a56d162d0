#include "vault/db/commit_group.hpp"

#include "vault/db/write_lock.hpp"

#include <exception>
#include <thread>

namespace vault::db {
namespace {

// The group's own statements, stepped directly: the group holds the write lock for them.
bool run_statement(Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  return statement && sqlite3_step(statement->handle()) == SQLITE_DONE;
}

bool in_transaction(const Connection& db) { return sqlite3_get_autocommit(db.handle()) == 0; }

DbError last_error(const Connection& db) { return DbError{sqlite3_errmsg(db.handle()), sqlite3_extended_errcode(db.handle())}; }

}  // namespace

std::expected<void, DbError> CommitGroup::run(const std::function<void(Connection&)>& work) {
  std::exception_ptr thrown;
  const auto run_work = [&] {
    try {
      work(*connection_);
    } catch (...) {
      thrown = std::current_exception();
    }
  };
  // A statement that failed so badly that SQLite rolled the whole transaction back has undone
  // the writes of every caller before it, and a savepoint that could not be ended leaves it in a
  // state nobody knows: either way the group can no longer commit, and the connection runs no
  // statement of any caller until the group has ended (connection.hpp). Under `mutex_`.
  const auto check_still_open = [&] {
    if (!failure_) failure_ = connection_->transaction_lost();
  };

  // Whether the first caller should keep the transaction open for others. Under `mutex_`. Not
  // once the desktop application's turn at the lock has come (desktop_turn.hpp): the group
  // commits with the callers it has.
  const auto more_to_join = [&] {
    return joined_ < kMaxCallers && (arriving_.load() > 0 || waiting_to_join_ > 0) &&
           !(yielding_ && desktop_turn_->left(std::chrono::system_clock::now()) > std::chrono::nanoseconds::zero());
  };

  ++arriving_;
  std::unique_lock lock(mutex_);
  --arriving_;
  // Join a group that has its first caller, once its transaction takes statements. A group that
  // ends before (its transaction could not be begun, or it was full) is left for the next one.
  while (led_) {
    const std::uint64_t mine = group_;
    ++waiting_to_join_;
    opened_.wait(lock, [&] { return accepting_ || group_ != mine; });
    --waiting_to_join_;
    if (group_ != mine) continue;
    ++joined_;
    std::optional<DbError> outcome;  // set by the first caller when the group ends
    outcomes_.push_back(&outcome);
    if (!failure_) run_work();  // a group already lost takes no more writes
    check_still_open();
    if (!more_to_join()) joined_done_.notify_one();
    lock.unlock();
    for (auto ended = ended_.load(); ended <= mine; ended = ended_.load()) ended_.wait(ended);
    if (thrown) std::rethrow_exception(thrown);
    if (outcome) return std::unexpected(std::move(*outcome));
    return {};
  }

  // The first caller of a new group: the write lock first (other writers of the pool may hold
  // it), then the group's own lock again.
  led_ = true;
  const std::uint64_t mine = group_;
  // Groups that have held the lock for a while with no real pause between them (kLoadPause) load
  // the vault: from then on a group that follows the previous one back to back leaves the
  // desktop application its turns at the lock (desktop_turn.hpp). A short burst of calls, or
  // calls one at a time, do not wait for one.
  const auto now = std::chrono::steady_clock::now();
  if (!loaded_since_ || now - last_end_ >= kLoadPause) loaded_since_ = now;
  yielding_ = handed_on_ && now - *loaded_since_ >= kLoadBeforeYielding;
  const bool yielding = yielding_;
  lock.unlock();
  // Callers arriving meanwhile join this group.
  if (yielding) std::this_thread::sleep_for(desktop_turn_->left(std::chrono::system_clock::now()));
  WriteLockHold write_lock;
  if (write_lock_) write_lock = WriteLockHold(*write_lock_);
  lock.lock();
  // Ends the group with `outcome` for each of its callers; returns this caller's own.
  const auto end_group = [&](std::optional<DbError> outcome) -> std::expected<void, DbError> {
    for (std::optional<DbError>* slot : outcomes_) *slot = outcome;
    outcomes_.clear();
    handed_on_ = arriving_.load() > 0 || waiting_to_join_ > 0;
    last_end_ = std::chrono::steady_clock::now();
    failure_.reset();
    accepting_ = false;
    led_ = false;
    joined_ = 0;
    group_ = mine + 1;
    ended_.store(mine + 1);
    if (write_lock.owns_lock()) write_lock.unlock();
    lock.unlock();
    opened_.notify_all();
    ended_.notify_all();
    if (thrown) std::rethrow_exception(thrown);
    if (outcome) return std::unexpected(std::move(*outcome));
    return {};
  };

  if (connection_ && (std::chrono::steady_clock::now() - opened_at_ >= max_lifetime_ || connection_->file_replaced())) {
    connection_.reset();
  }
  if (!connection_) {
    auto opened = open_();
    if (!opened) return end_group(opened.error());
    connection_ = std::move(*opened);
    opened_at_ = std::chrono::steady_clock::now();
  }

  // No work runs without the transaction: what the callers write must commit with their answer.
  if (!run_statement(*connection_, "BEGIN IMMEDIATE")) return end_group(last_error(*connection_));
  connection_->hold_transaction();
  const auto begun = std::chrono::steady_clock::now();
  accepting_ = true;
  joined_ = 1;
  opened_.notify_all();
  run_work();
  check_still_open();
  // Callers about to add their statements find the transaction open while this one waits.
  joined_done_.wait(lock, [&] { return !more_to_join(); });
  accepting_ = false;
  std::optional<DbError> outcome = failure_;
  if (!outcome && !run_statement(*connection_, "COMMIT")) outcome = last_error(*connection_);
  connection_->let_go_of_transaction();
  desktop_turn_->note_transaction(std::chrono::steady_clock::now() - begun);
  // A transaction that is still open after a failed or skipped COMMIT is rolled back; a
  // connection where even that fails is closed, which rolls it back.
  if (in_transaction(*connection_) && (!run_statement(*connection_, "ROLLBACK") || in_transaction(*connection_))) {
    connection_.reset();
  }
  return end_group(std::move(outcome));
}

}  // namespace vault::db
