#include "vault/db/transaction.hpp"

namespace vault::db {

std::expected<ImmediateTransaction, DbError> ImmediateTransaction::begin(Connection& db) {
  std::unique_lock<std::mutex> write_lock;
  if (std::mutex* lock = db.write_lock()) write_lock = std::unique_lock(*lock);
  if (auto begun = db.execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return ImmediateTransaction(db, std::move(write_lock));
}

ImmediateTransaction::~ImmediateTransaction() {
  // A failed statement may already have ended the transaction; then there is nothing to undo.
  if (db_ && !sqlite3_get_autocommit(db_->handle())) (void)db_->execute_script("ROLLBACK");
}

std::expected<void, DbError> ImmediateTransaction::commit() {
  Connection* db = std::exchange(db_, nullptr);
  auto committed = db->execute_script("COMMIT");
  if (!committed && !sqlite3_get_autocommit(db->handle())) (void)db->execute_script("ROLLBACK");
  if (write_lock_.owns_lock()) write_lock_.unlock();
  return committed;
}

}  // namespace vault::db
