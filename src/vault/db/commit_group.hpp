#pragma once
// Short write transactions of many callers, committed together. Each caller's statements run in
// turn on one connection, inside one BEGIN IMMEDIATE transaction: the first caller begins it,
// and as long as others are waiting to add their statements it stays open for them; then the
// first caller commits it and every caller of the group returns. A commit costs the same for one
// caller's writes as for many, and on a rollback journal it is most of what such a transaction
// costs; callers that come at once share it.
//
// The group owns its transaction: BEGIN, COMMIT and ROLLBACK are its statements alone, and it
// marks the transaction held on its connection (connection.hpp), so that once SQLite has rolled it
// back no caller's statement runs outside it; every caller of the group then learns the failure
// that lost it. Callers bracket their own writes with savepoints (savepoint.hpp).
//
// Whoever is about to take the lock asks the desktop application's turn first (desktop_turn.hpp),
// and again after every wait: the first caller before BEGIN, and each caller before it adds its
// work to an open group (a caller that finds the group full, or the turn come, closes the group
// to further callers itself, and the group commits with what it has).
//
// When BEGIN fails (the lock stayed busy past the time-out), every caller waiting to join that
// group is answered with the error at once, rather than leading a group of its own and waiting
// the whole time-out again.
//
// An answer is what COMMIT did. Before COMMIT the group checks that the file at the vault's path
// is still the one its connection opened: a vault replaced while the transaction was open takes
// none of its writes (it is rolled back, every caller is told the vault was replaced, the journal
// it wrote is removed so that it is never played into the new file, and the next group opens the
// new file). A COMMIT that fails after the commit point (the lock could not be
// moved back to shared once the journal was gone, SQLITE_IOERR_RDLOCK or SQLITE_IOERR_UNLOCK) has
// committed: its callers are answered as committed. The connection stays open: SQLite keeps a
// file's lock state per process, and closing a connection whose lock cannot be released would
// leave that state held for every later connection of the process; the next transaction's end
// releases it once the file system lets it.
//
// The group's connection takes no write lock of its own: the group holds the pool's shared
// write lock for its connection, from before BEGIN until the transaction has ended, so the first
// caller, which took it, is the one that gives it back. So the work runs under the write lock,
// and must never wait for a pool connection (the lock rule, write_lock.hpp); a caller holds no
// lock the group's callers might wait for.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vault/db/connection.hpp"
#include "vault/db/desktop_turn.hpp"
#include "vault/db/error.hpp"

namespace vault::db {

// What every caller of a group whose vault file was replaced during its transaction is told.
inline constexpr const char* kVaultReplacedText =
    "the vault file was replaced while the call was running; nothing of it was written";

class CommitGroup {
 public:
  using Opener = std::function<std::expected<std::unique_ptr<Connection>, DbError>()>;

  // `open` makes the group's connection on first use (again after a failed attempt, once the
  // connection is `max_lifetime` old, as the pool's own are replaced, and once its file was
  // replaced), one without a write lock of its own; `write_lock` is the lock the pool's
  // connections share; `desktop_turn` the desktop application's turn, which the group feeds and
  // the pool's connections read.
  CommitGroup(Opener open, std::shared_ptr<std::mutex> write_lock, std::shared_ptr<DesktopTurn> desktop_turn,
              std::chrono::milliseconds max_lifetime)
      : open_(std::move(open)),
        write_lock_(std::move(write_lock)),
        desktop_turn_(std::move(desktop_turn)),
        max_lifetime_(max_lifetime) {}

  // Runs `work` on the group's connection inside the group's transaction, and returns once that
  // transaction has ended. Success only when it committed (its writes are in the file at the
  // vault's path). An error, with the database's text, for every caller of a group whose
  // transaction could not be begun (the work did not run), was rolled back under it, was on a
  // vault replaced meanwhile, or failed to commit: the work's writes are then lost, and the
  // caller must not act on what it read. An exception of `work` is passed on once its group has
  // ended.
  std::expected<void, DbError> run(const std::function<void(Connection&)>& work);

 private:
  // At most this many callers' statements go into one transaction.
  static constexpr std::size_t kMaxCallers = 32;
  // Whether a caller about to add its work may still join the open group. Under `mutex_`.
  bool may_join() const;
  // A caller stops waiting to join (under `mutex_`), and tells the group's first caller, which
  // waits until no caller is about to join.
  void stop_waiting_to_join();
  // Ends group `mine` with `outcome` for each caller that joined it. Under `mutex_`, which it
  // lets go of.
  void end_group(std::uint64_t mine, const std::optional<DbError>& outcome, std::unique_lock<std::mutex>& lock);
  // Runs the open transaction to its end: COMMIT, or ROLLBACK when it is lost or its vault was
  // replaced. The outcome every caller of the group gets. The group's connection only.
  std::optional<DbError> finish_transaction();
  // Closes the group's connection, which rolls back what it holds open.
  void close_connection();

  const Opener open_;
  const std::shared_ptr<std::mutex> write_lock_;
  const std::shared_ptr<DesktopTurn> desktop_turn_;
  const std::chrono::milliseconds max_lifetime_;
  // Taken after the write lock (write_lock.hpp). The first caller holds it only to change the
  // group's state, never while it waits for the lock: callers arriving then wait to join.
  std::atomic<std::size_t> arriving_{0};  // callers waiting to take `mutex_`
  std::mutex mutex_;
  std::condition_variable opened_;       // the group's transaction takes statements now, or the group ended
  std::condition_variable joined_done_;  // the last joined caller's statements have run
  std::unique_ptr<Connection> connection_;  // the first caller's alone until the transaction is open
  std::chrono::steady_clock::time_point opened_at_;
  bool led_ = false;        // the group has its first caller, which begins and commits its transaction
  bool accepting_ = false;  // the group's transaction is open for others' statements
  std::size_t waiting_to_join_ = 0;
  std::size_t joined_ = 0;   // callers whose statements are in the open transaction
  std::uint64_t group_ = 0;  // the number of the current group
  std::atomic<std::uint64_t> ended_{0};  // groups ended so far; waited for without `mutex_`
  std::optional<DbError> failure_;       // the open transaction was lost; it will not commit
  std::vector<std::optional<DbError>*> outcomes_;  // where each joined caller learns the group's end
  // Where each caller waiting to join the current group learns that its BEGIN failed.
  std::vector<std::optional<DbError>*> begin_waiters_;
};

}  // namespace vault::db
