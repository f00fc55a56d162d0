#pragma once
// A pool of connections to the vault database for `keld mcp`: the commit group's, where every
// tool call's checks and work run (commit_group.hpp), and up to `max_connections` others, lent
// for statements outside a tool call's transaction (the status tool, the start-up checks,
// anomalies written again after a lost transaction). A caller that finds none free waits its
// turn (first come, first served) up to `acquire_timeout`. Connections idle longer than
// `idle_timeout`, or older than `max_lifetime`, are closed instead of handed out again. Every
// connection has foreign keys on and waits up to `busy_timeout` for a lock held elsewhere, trying
// again in steps of microseconds and leaving the desktop application its turn
// (desktop_turn.hpp), and the database file is never created.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "vault/db/connection.hpp"
#include "vault/db/error.hpp"

namespace vault::db {

struct PoolSettings {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(600);
  std::chrono::milliseconds max_lifetime = std::chrono::seconds(1800);
  std::chrono::milliseconds busy_timeout = std::chrono::seconds(5);
};

class PoolCore;

// A connection on loan from the pool; it goes back when this is dropped. Keep it only for the
// statements of one step, and never wait for another lock while holding it.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() { return *connection_; }
  Connection* operator->() { return connection_.get(); }

 private:
  friend class PoolCore;
  PooledConnection(std::shared_ptr<PoolCore> core, std::unique_ptr<Connection> connection,
                   std::chrono::steady_clock::time_point created);
  void give_back();

  std::shared_ptr<PoolCore> core_;
  std::unique_ptr<Connection> connection_;
  std::chrono::steady_clock::time_point created_;
};

// A cheap, copyable handle; copies share one pool, which closes its connections when the last
// handle and the last loaned connection are gone.
class Pool {
 public:
  // Opens the pool on `db_path` and makes its first connection, so a database that cannot be
  // opened fails here. A path that begins with "sqlite:" is read as a URL ("sqlite://<path>" or
  // "sqlite:<path>", with an optional "?query" that SQLite's URI rules read); anything else is
  // a file name taken byte for byte.
  static std::expected<Pool, DbError> open(const std::string& db_path, const PoolSettings& settings = {});

  // A connection, waiting up to the acquire time-out for one to come free.
  std::expected<PooledConnection, DbError> acquire() const;
  // The same, for work nobody waits for (a write tried again later): while on loan, the
  // connection waits at most `lock_wait` for a lock held elsewhere, so that it never holds a lock
  // against the vault's readers (a commit waiting for them keeps new ones out) for longer.
  std::expected<PooledConnection, DbError> acquire(std::chrono::milliseconds lock_wait) const;

  // Runs `work` in the pool's commit group (commit_group.hpp): on the group's own connection
  // (one more than `max_connections`, replaced like the others after `max_lifetime`), inside a
  // write transaction that callers arriving together share and commit once. Returns when that
  // transaction has ended: an error, with the database's text, when the group's connection
  // cannot be opened or its transaction could not begin, was lost or failed to commit.
  std::expected<void, DbError> in_commit_group(const std::function<void(Connection&)>& work) const;

  // Connections open now (loaned or idle), for tests.
  std::size_t open_connections() const;
  // Callers of acquire() waiting for a connection now, for tests.
  std::size_t waiting() const;

 private:
  explicit Pool(std::shared_ptr<PoolCore> core) : core_(std::move(core)) {}
  std::shared_ptr<PoolCore> core_;
};

inline constexpr const char* kPoolTimeoutText = "pool timed out while waiting for an open connection";

}  // namespace vault::db
