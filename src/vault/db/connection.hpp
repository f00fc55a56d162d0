#pragma once
// A thin RAII layer over SQLite: one connection, prepared statements with positional parameters,
// and rows whose columns are read with a check of their storage class.
//
// A connection keeps the statements it prepared: a statement that is dropped is reset and kept
// for the next prepare of the same text, so a statement run on every call is compiled once.
// Connections may share a write lock (the pool's do): a statement that writes outside an explicit
// transaction then holds it while it steps, and the owner of a transaction (the commit group,
// commit_group.hpp) for its whole length, so that those connections never meet one another inside
// SQLite's busy wait.
//
// A transaction's owner marks it held (hold_transaction) once it has begun it. From then until
// it lets go, no statement steps outside it: SQLite rolls a whole transaction back on some
// failures (a full disk, an I/O error, a trigger's RAISE(ROLLBACK)), and a statement after that
// would run in autocommit, committing on its own what was meant to commit with the rest. Such a
// statement fails instead, with the failure that lost the transaction, and so does every later
// one until the owner lets go.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vault/db/error.hpp"
#include "vault/db/write_lock.hpp"

namespace vault::db {

class Statement;

namespace detail {
struct ConnectionCore;
struct CachedStatement;
}  // namespace detail

enum class OpenMode {
  ReadWrite,        // the vault file must already exist: the desktop application owns it
  ReadWriteCreate,  // for building test vaults
  ReadWriteUri,     // `path` is an SQLite "file:" URI; the file must already exist
};

class Connection {
 public:
  static std::expected<Connection, DbError> open(const std::string& path, OpenMode mode = OpenMode::ReadWrite);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  std::expected<Statement, DbError> prepare(std::string_view sql);
  // Runs statements without parameters (schema scripts); never with outside input.
  std::expected<void, DbError> execute_script(const std::string& sql);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // True when the file this connection has open is no longer the one its path names (it was
  // renamed, removed, another file was moved over it, or the path is a link now pointed
  // elsewhere): what it reads is then stale.
  bool file_replaced() const;
  sqlite3* handle() const;

  // The owner of a transaction just begun on this connection marks it held; it lets go once the
  // transaction has ended (committed or rolled back), and only then.
  void hold_transaction();
  void let_go_of_transaction();
  // Why the held transaction is gone, once it is: rolled back by SQLite (the failure that did
  // it), or given up by lose_transaction. Nothing while it is open, or when none is held.
  std::optional<DbError> transaction_lost() const;
  // The path of the main database's rollback journal; nothing for a database without a file.
  std::optional<std::string> journal_path() const;
  // Whether the file at the journal's path is the one the held transaction's first write made
  // (noted then): a journal this connection wrote, not one of another file's.
  bool journal_is_own() const;
  // Gives the held transaction up: its state is no longer known (a savepoint that could be
  // neither released nor rolled back), so nothing of it may commit. Every later statement fails
  // with `cause`, and the owner rolls it back.
  void lose_transaction(DbError cause);

  // SQLite's busy handler for this connection; `state` (handed to `handler`) lives as long as the
  // connection does.
  void set_busy_handler(int (*handler)(void*, int), std::shared_ptr<void> state);
  // The state handed to the busy handler; null when none was set.
  void* busy_state() const;

  // Makes this connection's writes take `lock` (see above); for connections of one pool.
  void share_write_lock(std::shared_ptr<std::mutex> lock);
  // The shared write lock, or null when the connection has none.
  std::mutex* write_lock() const;

 private:
  explicit Connection(std::shared_ptr<detail::ConnectionCore> core);
  std::shared_ptr<detail::ConnectionCore> core_;
};

// A value bound to a positional parameter. A byte string binds as a BLOB.
using Bound = std::variant<std::nullptr_t, std::int64_t, std::string_view, std::span<const std::uint8_t>>;

class Row;

class Statement {
 public:
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)),
        core_(std::move(other.core_)),
        slot_(std::exchange(other.slot_, nullptr)),
        write_lock_(std::move(other.write_lock_)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds parameter `index` (from 1).
  std::expected<void, DbError> bind(int index, const Bound& value);
  // Binds the values to parameters 1, 2, ... in order.
  std::expected<void, DbError> bind_all(std::initializer_list<Bound> values);

  // Moves to the next row: true when there is one, false when the statement is done.
  std::expected<bool, DbError> step();
  // Steps once and expects no row (INSERT, UPDATE, DELETE).
  std::expected<void, DbError> run();

  Row row() const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, std::shared_ptr<detail::ConnectionCore> core, detail::CachedStatement* slot)
      : stmt_(stmt), core_(std::move(core)), slot_(slot) {}
  // Resets the statement and gives it back to its connection's cache (or finalizes it).
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<detail::ConnectionCore> core_;  // keeps the connection open while the statement lives
  detail::CachedStatement* slot_ = nullptr;       // where the statement is kept when dropped; null: not kept
  WriteLockHold write_lock_;                      // held while a write steps outside a transaction
};

// The current row of a statement. Columns are named by index (from 0) or by their result name,
// whose ASCII letters match in any case, as SQL names do.
// Each read names the form the column is used in; a value of another storage class is an error,
// never silently converted. Non-optional forms read NULL as the empty text, the empty byte
// string, 0 or off.
class Row {
 public:
  using Column = std::variant<int, std::string_view>;

  std::expected<std::string, DbError> text(Column column) const;
  std::expected<std::optional<std::string>, DbError> optional_text(Column column) const;
  std::expected<std::int64_t, DbError> integer(Column column) const;
  std::expected<std::optional<std::int64_t>, DbError> optional_integer(Column column) const;
  std::expected<std::int32_t, DbError> integer32(Column column) const;
  std::expected<std::optional<std::int32_t>, DbError> optional_integer32(Column column) const;
  // A BLOB, or a TEXT value as its UTF-8 bytes.
  std::expected<std::vector<std::uint8_t>, DbError> bytes(Column column) const;
  // A switch read by value: a 32-bit integer, NULL as 0, on only for exactly 1.
  std::expected<bool, DbError> switch_by_value(Column column) const;
  // A switch read by truth: any non-zero integer on, 0 and NULL off.
  std::expected<bool, DbError> switch_by_truth(Column column) const;

  int column_count() const;
  // Whether the row has a column of that result name (in any letter case).
  bool has_column(std::string_view name) const;

 private:
  friend class Statement;
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  std::expected<int, DbError> index_of(Column column) const;
  sqlite3_stmt* stmt_;
};

}  // namespace vault::db
