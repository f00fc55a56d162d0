#include "vault/db/pool.hpp"

#include "vault/db/commit_group.hpp"
#include "vault/db/desktop_turn.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <deque>
#include <mutex>
#include <thread>

namespace vault::db {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::microseconds kFirstWait{20};
constexpr std::chrono::microseconds kLongestWait{1000};

// A connection's wait for a lock held elsewhere.
struct BusyWait {
  sqlite3* db;
  std::chrono::milliseconds timeout;
  // A shorter time-out for the current loan (Pool::acquire(lock_wait)); zero: none.
  std::atomic<std::chrono::milliseconds::rep> loan_timeout_ms{0};
  std::shared_ptr<DesktopTurn> desktop_turn;
  Clock::time_point began{};            // when the current wait began
  Clock::duration left_to_desktop{};    // of it, time slept through the desktop's turns
};

// Time slept through the desktop application's turns does not count against the busy time-out,
// up to this share of it: a wait ends after at most 1.3 times its time-out in all.
constexpr int kTurnAllowancePercent = 30;

// SQLite's own busy wait sleeps 1 ms and more between tries, far longer than another connection
// holds a lock for a few statements. This one tries again after 20 us, doubling up to 1 ms. A
// lock found busy means other processes use the vault: the desktop application's turn
// (desktop_turn.hpp) is asked before each try by a connection that holds no transaction yet, and
// slept through. A connection inside a transaction (a COMMIT waiting for readers to finish, say)
// holds locks others wait for: it must not sleep through the window. SQLite reports autocommit
// during a COMMIT's wait, so the transaction's state is asked instead.
int wait_for_lock(void* state, int tries) {
  auto& wait = *static_cast<BusyWait*>(state);
  const auto now = Clock::now();
  if (tries == 0) {
    wait.began = now;
    wait.left_to_desktop = {};
  }
  wait.desktop_turn->note_busy();
  const auto loan_ms = wait.loan_timeout_ms.load(std::memory_order_relaxed);
  const Clock::duration timeout = loan_ms > 0 ? std::chrono::milliseconds(loan_ms) : wait.timeout;
  const Clock::duration elapsed = now - wait.began;
  const Clock::duration allowance = timeout * kTurnAllowancePercent / 100;
  const Clock::duration left = timeout - (elapsed - std::min(wait.left_to_desktop, allowance));
  if (left <= Clock::duration::zero()) return 0;
  std::chrono::nanoseconds pause = kFirstWait;
  for (int i = 0; i < tries && pause < kLongestWait; ++i) pause *= 2;
  pause = std::min<std::chrono::nanoseconds>(pause, kLongestWait);
  if (sqlite3_txn_state(wait.db, nullptr) == SQLITE_TXN_NONE) {
    if (const auto turn = wait.desktop_turn->wait_before_lock(); turn > pause) {
      const auto slept = std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(turn), left);
      wait.desktop_turn->clock().sleep_for(slept);
      wait.left_to_desktop += slept;
      return 1;
    }
  }
  std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(pause, left));
  return 1;
}

// Sets the loan's own time-out of a pool connection's busy wait (zero: the pool's).
void set_loan_timeout(Connection& connection, std::chrono::milliseconds timeout) {
  static_cast<BusyWait*>(connection.busy_state())->loan_timeout_ms.store(timeout.count(), std::memory_order_relaxed);
}

}  // namespace

class PoolCore : public std::enable_shared_from_this<PoolCore> {
 public:
  PoolCore(std::string name, OpenMode mode, const PoolSettings& settings)
      : name_(std::move(name)), mode_(mode), settings_(settings) {}

  std::expected<void, DbError> in_commit_group(const std::function<void(Connection&)>& work) {
    return group_.run(work);
  }

  std::expected<PooledConnection, DbError> acquire(std::chrono::milliseconds lock_wait = {});
  void give_back(std::unique_ptr<Connection> connection, Clock::time_point created);
  std::size_t open_count() {
    std::lock_guard lock(mutex_);
    return open_;
  }
  std::size_t waiting_count() {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 private:
  struct Idle {
    std::unique_ptr<Connection> connection;
    Clock::time_point created;
    Clock::time_point idle_since;
  };

  // `share_lock`: the connection's writes take the shared write lock themselves (the commit
  // group's connection leaves that to the group).
  std::expected<std::unique_ptr<Connection>, DbError> open_one(bool share_lock = true);
  // An idle connection not to hand out again: too old, idle too long, or open on a file that is
  // no longer the vault (the file at the path was replaced, say restored from a backup).
  bool expired(const Idle& idle, Clock::time_point now) const {
    return now - idle.idle_since >= settings_.idle_timeout || now - idle.created >= settings_.max_lifetime ||
           idle.connection->file_replaced();
  }
  // Whether the waiter at the head of the queue could be served now. Called with the lock held.
  bool can_serve() const { return !idle_.empty() || open_ < settings_.max_connections; }
  // Wakes the waiter at the head of the queue, the only one that may be served next. Called
  // with the lock held.
  void wake_head() {
    if (!waiters_.empty()) waiters_.front().woken->notify_one();
  }

  const std::string name_;
  const OpenMode mode_;
  const PoolSettings settings_;
  // Shared by every connection of the pool: their writes take turns here instead of in SQLite.
  const std::shared_ptr<std::mutex> write_lock_ = std::make_shared<std::mutex>();
  // The desktop application's turn at the lock, which the group's transactions' length adjusts.
  const std::shared_ptr<DesktopTurn> desktop_turn_ = std::make_shared<DesktopTurn>();
  CommitGroup group_{[this] { return open_one(false); }, write_lock_, desktop_turn_, settings_.max_lifetime};

  struct Waiter {
    std::uint64_t ticket;
    std::condition_variable* woken;  // the waiter's own, so that a change wakes only the head
  };

  std::mutex mutex_;
  std::deque<Idle> idle_;  // most recently returned at the back
  std::size_t open_ = 0;   // loaned + idle + being opened
  std::uint64_t next_ticket_ = 0;
  std::deque<Waiter> waiters_;  // in arrival order
};

std::expected<std::unique_ptr<Connection>, DbError> PoolCore::open_one(bool share_lock) {
  auto connection = Connection::open(name_, mode_);
  if (!connection) return std::unexpected(connection.error());
  connection->set_busy_handler(
      wait_for_lock, std::make_shared<BusyWait>(connection->handle(), settings_.busy_timeout, 0, desktop_turn_));
  if (share_lock) connection->share_write_lock(write_lock_);
  if (auto on = connection->execute_script("PRAGMA foreign_keys = ON"); !on) return std::unexpected(on.error());
  return std::make_unique<Connection>(std::move(*connection));
}

std::expected<PooledConnection, DbError> PoolCore::acquire(std::chrono::milliseconds lock_wait) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  std::condition_variable woken;
  waiters_.push_back(Waiter{ticket, &woken});
  const auto deadline = Clock::now() + settings_.acquire_timeout;
  std::vector<std::unique_ptr<Connection>> to_close;  // closed after the lock is released

  for (;;) {
    if (waiters_.front().ticket == ticket) {
      const auto now = Clock::now();
      while (!idle_.empty() && expired(idle_.back(), now)) {
        to_close.push_back(std::move(idle_.back().connection));
        idle_.pop_back();
        --open_;
      }
      // Expired connections sit at the front (oldest returns); drop them as well.
      while (!idle_.empty() && expired(idle_.front(), now)) {
        to_close.push_back(std::move(idle_.front().connection));
        idle_.pop_front();
        --open_;
      }
      if (!idle_.empty()) {
        Idle taken = std::move(idle_.back());
        idle_.pop_back();
        waiters_.pop_front();
        wake_head();
        lock.unlock();
        to_close.clear();
        set_loan_timeout(*taken.connection, lock_wait);
        return PooledConnection(shared_from_this(), std::move(taken.connection), taken.created);
      }
      if (open_ < settings_.max_connections) {
        ++open_;
        waiters_.pop_front();
        wake_head();
        lock.unlock();
        to_close.clear();
        auto opened = open_one();
        if (!opened) {
          std::lock_guard relock(mutex_);
          --open_;
          wake_head();
          return std::unexpected(opened.error());
        }
        set_loan_timeout(**opened, lock_wait);
        return PooledConnection(shared_from_this(), std::move(*opened), Clock::now());
      }
    }
    const bool served = woken.wait_until(lock, deadline, [&] { return waiters_.front().ticket == ticket && can_serve(); });
    if (!served) {
      std::erase_if(waiters_, [ticket](const Waiter& w) { return w.ticket == ticket; });
      wake_head();
      return std::unexpected(DbError{kPoolTimeoutText});
    }
  }
}

void PoolCore::give_back(std::unique_ptr<Connection> connection, Clock::time_point created) {
  const auto now = Clock::now();
  // Only the commit group owns a transaction; a loaned connection found inside one anyway is
  // closed, which rolls it back, rather than carrying it into the next caller's work.
  const bool keep = now - created < settings_.max_lifetime && sqlite3_get_autocommit(connection->handle()) != 0;
  set_loan_timeout(*connection, {});
  std::unique_ptr<Connection> to_close;
  {
    std::lock_guard lock(mutex_);
    if (keep) {
      idle_.push_back(Idle{std::move(connection), created, now});
    } else {
      to_close = std::move(connection);
      --open_;
    }
    wake_head();
  }
}

// --- PooledConnection -----------------------------------------------------------------------

PooledConnection::PooledConnection(std::shared_ptr<PoolCore> core, std::unique_ptr<Connection> connection,
                                   Clock::time_point created)
    : core_(std::move(core)), connection_(std::move(connection)), created_(created) {}

void PooledConnection::give_back() {
  if (core_ && connection_) core_->give_back(std::move(connection_), created_);
  core_.reset();
}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    core_ = std::move(other.core_);
    connection_ = std::move(other.connection_);
    created_ = other.created_;
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

// --- Pool -----------------------------------------------------------------------------------

namespace {

constexpr std::string_view kUrlScheme = "sqlite:";

}  // namespace

std::expected<Pool, DbError> Pool::open(const std::string& db_path, const PoolSettings& settings) {
  std::string name = db_path;
  OpenMode mode = OpenMode::ReadWrite;
  if (db_path.starts_with(kUrlScheme)) {
    std::string_view rest = std::string_view(db_path).substr(kUrlScheme.size());
    if (rest.starts_with("//")) rest.remove_prefix(2);
    name = "file:" + std::string(rest);
    mode = OpenMode::ReadWriteUri;
  }
  Pool pool(std::make_shared<PoolCore>(std::move(name), mode, settings));
  // The first connection proves the database opens; it goes back idle at once.
  if (auto first = pool.acquire(); !first) return std::unexpected(first.error());
  return pool;
}

std::expected<PooledConnection, DbError> Pool::acquire() const { return core_->acquire(); }
std::expected<PooledConnection, DbError> Pool::acquire(std::chrono::milliseconds lock_wait) const {
  return core_->acquire(lock_wait);
}

std::size_t Pool::open_connections() const { return core_->open_count(); }
std::size_t Pool::waiting() const { return core_->waiting_count(); }

std::expected<void, DbError> Pool::in_commit_group(const std::function<void(Connection&)>& work) const {
  return core_->in_commit_group(work);
}

}  // namespace vault::db
