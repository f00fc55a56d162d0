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
// Under load (groups that have followed one another for 250 ms without a 50 ms pause, the next
// one already waiting) the group leaves the desktop application its turns at the lock
// (desktop_turn.hpp); a shorter burst does not wait for one.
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

class CommitGroup {
 public:
  using Opener = std::function<std::expected<std::unique_ptr<Connection>, DbError>()>;

  // `open` makes the group's connection on first use (again after a failed attempt, and once
  // the connection is `max_lifetime` old, as the pool's own are replaced), one without a write
  // lock of its own; `write_lock` is the lock the pool's connections share; `desktop_turn` the
  // desktop application's turn, which the group keeps and the pool's connections read.
  CommitGroup(Opener open, std::shared_ptr<std::mutex> write_lock, std::shared_ptr<DesktopTurn> desktop_turn,
              std::chrono::milliseconds max_lifetime)
      : open_(std::move(open)),
        write_lock_(std::move(write_lock)),
        desktop_turn_(std::move(desktop_turn)),
        max_lifetime_(max_lifetime) {}

  // Runs `work` on the group's connection inside the group's transaction, and returns once that
  // transaction has ended. Success only when it committed. An error, with the database's text,
  // for every caller of a group whose transaction could not be begun (the work did not run),
  // was rolled back under it, or failed to commit: the work's writes are then lost, and the
  // caller must not act on what it read. An exception of `work` is passed on once its group has
  // ended.
  std::expected<void, DbError> run(const std::function<void(Connection&)>& work);

 private:
  // At most this many callers' statements go into one transaction.
  static constexpr std::size_t kMaxCallers = 32;
  // How long groups follow one another without a pause of kLoadPause before they leave the
  // desktop application its turns.
  static constexpr std::chrono::milliseconds kLoadBeforeYielding{250};
  static constexpr std::chrono::milliseconds kLoadPause{50};

  const Opener open_;
  const std::shared_ptr<std::mutex> write_lock_;
  const std::shared_ptr<DesktopTurn> desktop_turn_;
  const std::chrono::milliseconds max_lifetime_;
  // Taken after the write lock (write_lock.hpp): the first caller lets go of `mutex_` to take it.
  std::atomic<std::size_t> arriving_{0};  // callers waiting to take `mutex_`
  std::mutex mutex_;                      // held while a caller's statements run, and by the commit
  std::condition_variable opened_;        // the group's transaction takes statements now, or the group ended
  std::condition_variable joined_done_;   // the last joined caller's statements have run
  std::unique_ptr<Connection> connection_;
  std::chrono::steady_clock::time_point opened_at_;
  bool led_ = false;        // the group has its first caller, which begins and commits its transaction
  bool accepting_ = false;  // the group's transaction is open for others' statements
  std::size_t waiting_to_join_ = 0;
  std::size_t joined_ = 0;   // callers whose statements are in the open transaction
  std::uint64_t group_ = 0;  // the number of the current group
  std::atomic<std::uint64_t> ended_{0};  // groups ended so far; waited for without `mutex_`
  bool handed_on_ = false;  // callers were waiting when the last group ended: the groups run back to back
  std::optional<std::chrono::steady_clock::time_point> loaded_since_;  // the lock held with no real pause since
  std::chrono::steady_clock::time_point last_end_{};                   // when the last group ended
  bool yielding_ = false;  // the current group leaves the desktop application its turns
  std::optional<DbError> failure_;       // the open transaction was lost; it will not commit
  std::vector<std::optional<DbError>*> outcomes_;  // where each joined caller learns the group's end
};

}  // namespace vault::db
