#include "vault/db/transaction.hpp"

namespace vault::db {
namespace {

// The transaction's own statements, prepared once per connection and kept like any other. They
// are stepped here directly: the transaction holds the shared write lock itself, from before
// BEGIN, and a statement would ask for it again.
std::expected<void, DbError> run(Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (sqlite3_step(statement->handle()) != SQLITE_DONE) return std::unexpected(DbError{sqlite3_errmsg(db.handle())});
  return {};
}

}  // namespace

std::expected<ImmediateTransaction, DbError> ImmediateTransaction::begin(Connection& db) {
  WriteLockHold write_lock;
  if (std::mutex* lock = db.write_lock()) write_lock = WriteLockHold(*lock);
  if (auto begun = run(db, "BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return ImmediateTransaction(db, std::move(write_lock));
}

ImmediateTransaction::~ImmediateTransaction() {
  // A failed statement may already have ended the transaction; then there is nothing to undo.
  if (db_ && !sqlite3_get_autocommit(db_->handle())) (void)run(*db_, "ROLLBACK");
}

std::expected<void, DbError> ImmediateTransaction::commit() {
  Connection* db = std::exchange(db_, nullptr);
  auto committed = run(*db, "COMMIT");
  if (!committed && !sqlite3_get_autocommit(db->handle())) (void)run(*db, "ROLLBACK");
  if (write_lock_.owns_lock()) write_lock_.unlock();
  return committed;
}

}  // namespace vault::db
