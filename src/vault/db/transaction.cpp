#include "vault/db/transaction.hpp"

namespace vault::db {

std::expected<ImmediateTransaction, DbError> ImmediateTransaction::begin(Connection& db) {
  if (auto begun = db.execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return ImmediateTransaction(db);
}

ImmediateTransaction::~ImmediateTransaction() {
  // A failed statement may already have ended the transaction; then there is nothing to undo.
  if (db_ && !sqlite3_get_autocommit(db_->handle())) (void)db_->execute_script("ROLLBACK");
}

std::expected<void, DbError> ImmediateTransaction::commit() {
  Connection* db = std::exchange(db_, nullptr);
  if (auto committed = db->execute_script("COMMIT"); !committed) {
    if (!sqlite3_get_autocommit(db->handle())) (void)db->execute_script("ROLLBACK");
    return std::unexpected(committed.error());
  }
  return {};
}

}  // namespace vault::db
