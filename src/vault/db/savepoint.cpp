#include "vault/db/savepoint.hpp"

#include "vault/db/query.hpp"

namespace vault::db {
namespace {

// Whether a foreign key (or another deferred constraint) is violated and not yet resolved in the
// connection's transaction: COMMIT would fail.
bool deferred_constraint_outstanding(const Connection& db) {
  int current = 0;
  int highest = 0;
  // A status SQLite cannot report counts as outstanding: the writes then go back.
  if (sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_DEFERRED_FKS, &current, &highest, 0) != SQLITE_OK) return true;
  return current != 0;
}

}  // namespace

std::expected<Savepoint, DbError> Savepoint::begin(Connection& db, std::string_view name) {
  Savepoint savepoint(db, std::string(name), !deferred_constraint_outstanding(db));
  if (auto begun = savepoint.statement("SAVEPOINT "); !begun) {
    savepoint.db_ = nullptr;  // nothing to end
    return std::unexpected(begun.error());
  }
  return savepoint;
}

Savepoint::~Savepoint() {
  if (db_) (void)roll_back();  // a failure has given the transaction up (roll_back)
}

std::expected<void, DbError> Savepoint::statement(std::string_view verb) {
  return execute(*db_, std::string(verb) + name_, {});
}

std::expected<void, DbError> Savepoint::release() {
  if (!db_) return std::unexpected(DbError{"the savepoint has ended"});
  // A constraint left outstanding by this step's writes would fail the whole transaction at
  // COMMIT; it fails this step alone. One outstanding before the step cannot be laid at its door.
  if (constraints_clear_ && deferred_constraint_outstanding(*db_)) {
    if (auto undone = roll_back(); !undone) return undone;
    return std::unexpected(DbError{kDeferredForeignKeyText});
  }
  auto released = statement("RELEASE ");
  if (released) {
    db_ = nullptr;
    return {};
  }
  (void)roll_back();  // reports its own failure by giving the transaction up
  return released;
}

std::expected<void, DbError> Savepoint::roll_back() {
  if (!db_) return std::unexpected(DbError{"the savepoint has ended"});
  Connection& db = *std::exchange(db_, nullptr);
  auto undone = execute(db, "ROLLBACK TO " + name_, {});
  if (undone) undone = execute(db, "RELEASE " + name_, {});
  if (!undone) db.lose_transaction(undone.error());
  return undone;
}

}  // namespace vault::db
