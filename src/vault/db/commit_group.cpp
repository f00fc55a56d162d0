#include "vault/db/commit_group.hpp"

#include "vault/db/write_lock.hpp"

#include <exception>
#include <string>
#include <unistd.h>

namespace vault::db {
namespace {

// The group's own statements, stepped directly: the group holds the write lock for them.
bool run_statement(Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  return statement && sqlite3_step(statement->handle()) == SQLITE_DONE;
}

bool in_transaction(const Connection& db) { return sqlite3_get_autocommit(db.handle()) == 0; }

DbError last_error(const Connection& db) {
  return DbError{sqlite3_errmsg(db.handle()), sqlite3_extended_errcode(db.handle())};
}

// A COMMIT that failed after its commit point: in a rollback journal that point is the journal's
// end, after which SQLite moves the file's lock back to shared; a failure to do that (a network
// file system's lock call failing) is reported with these codes, and nothing of the transaction
// is undone by it.
bool committed_despite(const DbError& error) {
  return error.code == SQLITE_IOERR_RDLOCK || error.code == SQLITE_IOERR_UNLOCK;
}

}  // namespace

bool CommitGroup::may_join() const {
  return accepting_ && joined_ < kMaxCallers && desktop_turn_->wait_before_lock() == std::chrono::nanoseconds::zero();
}

// The first caller of a group may be counting this caller among those about to join it: a group
// that began while this caller waited for the one before (and was told that one's BEGIN failed)
// waits for it. So its leaving is told, whatever this caller does next.
void CommitGroup::stop_waiting_to_join() {
  --waiting_to_join_;
  joined_done_.notify_one();
}

std::expected<void, DbError> CommitGroup::run(const std::function<void(Connection&)>& work) {
  const TurnClock& clock = desktop_turn_->clock();
  std::exception_ptr thrown;
  const auto run_work = [&] {
    const auto began = clock.now();
    try {
      work(*connection_);
    } catch (...) {
      thrown = std::current_exception();
    }
    desktop_turn_->note_work(clock.now() - began);
  };
  // A statement that failed so badly that SQLite rolled the whole transaction back has undone
  // the writes of every caller before it, and a savepoint that could not be ended leaves it in a
  // state nobody knows: either way the group can no longer commit, and the connection runs no
  // statement of any caller until the group has ended (connection.hpp). Under `mutex_`.
  const auto check_still_open = [&] {
    if (!failure_) failure_ = connection_->transaction_lost();
  };
  const auto outcome_of = [&](const std::optional<DbError>& outcome) -> std::expected<void, DbError> {
    if (thrown) std::rethrow_exception(thrown);
    if (outcome) return std::unexpected(*outcome);
    return {};
  };

  ++arriving_;
  std::unique_lock lock(mutex_);
  --arriving_;
  // Join a group that has its first caller, once its transaction takes statements. A group that
  // ends before (it was full, or the desktop's turn came) is left for the next one; one whose
  // transaction could not be begun answers its waiting callers with that failure.
  while (led_) {
    const std::uint64_t mine = group_;
    if (!accepting_) {
      std::optional<DbError> begin_failure;
      begin_waiters_.push_back(&begin_failure);
      ++waiting_to_join_;
      opened_.wait(lock, [&] { return accepting_ || group_ != mine || begin_failure; });
      stop_waiting_to_join();
      std::erase(begin_waiters_, &begin_failure);
      if (begin_failure) return std::unexpected(std::move(*begin_failure));
      if (group_ != mine) continue;
    }
    if (!may_join()) {
      // Full, or the desktop's turn has come: this caller closes the group to everyone after it,
      // and waits for the next.
      accepting_ = false;
      joined_done_.notify_one();
      ++waiting_to_join_;
      opened_.wait(lock, [&] { return group_ != mine; });
      stop_waiting_to_join();
      continue;
    }
    ++joined_;
    std::optional<DbError> outcome;  // set by the first caller when the group ends
    outcomes_.push_back(&outcome);
    if (!failure_) run_work();  // a group already lost takes no more writes
    check_still_open();
    joined_done_.notify_one();
    lock.unlock();
    for (auto ended = ended_.load(); ended <= mine; ended = ended_.load()) ended_.wait(ended);
    return outcome_of(outcome);
  }

  // The first caller of a new group. Callers arriving while it waits for the locks wait to join.
  led_ = true;
  const std::uint64_t mine = group_;
  lock.unlock();
  // The write lock first (other writers of the pool may hold it); then the desktop's turn, asked
  // again after every wait, the write lock's included.
  WriteLockHold write_lock;
  if (write_lock_) write_lock = WriteLockHold(*write_lock_);
  desktop_turn_->wait_for_turn();
  // Ends the group before its transaction began: every caller waiting to join it gets `failure`.
  const auto fail_begin = [&](const DbError& failure) {
    lock.lock();
    for (std::optional<DbError>* waiter : begin_waiters_) *waiter = failure;
    begin_waiters_.clear();
    end_group(mine, failure, lock);
    return outcome_of(failure);
  };

  if (connection_ && (std::chrono::steady_clock::now() - opened_at_ >= max_lifetime_ || connection_->file_replaced())) {
    close_connection();
  }
  if (!connection_) {
    auto opened = open_();
    if (!opened) return fail_begin(opened.error());
    connection_ = std::move(*opened);
    opened_at_ = std::chrono::steady_clock::now();
  }

  // No work runs without the transaction: what the callers write must commit with their answer.
  const auto begun = clock.now();
  if (!run_statement(*connection_, "BEGIN IMMEDIATE")) return fail_begin(last_error(*connection_));
  connection_->hold_transaction();
  lock.lock();
  accepting_ = true;
  joined_ = 1;
  opened_.notify_all();
  run_work();
  check_still_open();
  // Callers about to add their statements find the transaction open while this one waits, until
  // the group is full, the desktop's turn comes, or nobody else is waiting.
  joined_done_.wait(lock, [&] {
    return !may_join() || (arriving_.load() == 0 && waiting_to_join_ == 0);
  });
  accepting_ = false;
  lock.unlock();
  const std::optional<DbError> outcome = finish_transaction();
  desktop_turn_->note_transaction(begun, clock.now());
  lock.lock();
  end_group(mine, outcome, lock);
  if (write_lock.owns_lock()) write_lock.unlock();
  return outcome_of(outcome);
}

std::optional<DbError> CommitGroup::finish_transaction() {
  const TurnClock& clock = desktop_turn_->clock();
  const bool replaced = connection_->file_replaced();
  std::optional<DbError> outcome = failure_;
  if (!outcome && replaced) outcome = DbError{kVaultReplacedText};
  // The journal this transaction wrote sits beside whatever file now has the vault's name: the
  // next reader of that file would take it for the file's own and play it in. It belongs to a
  // file that is no longer the vault, so it goes first (the connection still has it open for its
  // own rollback).
  if (replaced && connection_->journal_is_own()) (void)::unlink(connection_->journal_path()->c_str());
  // The connection is closed (and the next group opens one afresh) when its file is no longer the
  // vault, or its transaction could not be rolled back. Not after a commit whose lock could not be
  // moved back: SQLite keeps the lock state of a file per process, and a connection closed while
  // its lock cannot be released leaves that state held for good, so that no later connection of
  // this process could lock the file again; kept open, the connection holds the lock it has and
  // releases it with its next transaction's end, once the file system lets it.
  bool close = replaced;
  if (!outcome) {
    const auto began = clock.now();
    if (!run_statement(*connection_, "COMMIT")) {
      DbError error = last_error(*connection_);
      if (!committed_despite(error)) outcome = std::move(error);
    }
    desktop_turn_->note_commit(clock.now() - began);
  }
  connection_->let_go_of_transaction();
  // A transaction that is still open after a failed or skipped COMMIT is rolled back; a
  // connection where even that fails is closed, which rolls it back.
  if (in_transaction(*connection_) && (!run_statement(*connection_, "ROLLBACK") || in_transaction(*connection_))) {
    close = true;
  }
  if (close) close_connection();
  return outcome;
}

void CommitGroup::close_connection() { connection_.reset(); }

void CommitGroup::end_group(std::uint64_t mine, const std::optional<DbError>& outcome,
                            std::unique_lock<std::mutex>& lock) {
  for (std::optional<DbError>* slot : outcomes_) *slot = outcome;
  outcomes_.clear();
  begin_waiters_.clear();
  failure_.reset();
  accepting_ = false;
  led_ = false;
  joined_ = 0;
  group_ = mine + 1;
  ended_.store(mine + 1);
  lock.unlock();
  opened_.notify_all();
  ended_.notify_all();
}

}  // namespace vault::db
