#pragma once
// A savepoint inside the transaction its connection's owner holds (connection.hpp): the writes
// of one step (a call's grant, a call's work) that stand or go back together, without taking
// back the rest of the transaction.
//
// Every failure of the savepoint's own statements is reported, never dropped. A savepoint that
// cannot be released is rolled back; one that can be neither released nor rolled back leaves
// the transaction in a state nobody knows, so the transaction is given up (Connection::
// lose_transaction): nothing of it commits. Writes that leave a deferred constraint outstanding
// (a foreign key that COMMIT would refuse) do not stand: release() rolls them back and fails with
// the constraint's text, so that they fail their own step instead of the whole transaction.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "vault/db/connection.hpp"
#include "vault/db/error.hpp"

namespace vault::db {

inline constexpr const char* kDeferredForeignKeyText = "FOREIGN KEY constraint failed";

class Savepoint {
 public:
  // Begins savepoint `name` (a fixed name of ours) on `db`, which must be inside a held
  // transaction.
  static std::expected<Savepoint, DbError> begin(Connection& db, std::string_view name);

  Savepoint(Savepoint&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        name_(std::move(other.name_)),
        constraints_clear_(other.constraints_clear_) {}
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  // Still open (an exception on its way out, say): rolled back.
  ~Savepoint();

  // Keeps the writes made since begin(). On failure they are taken back.
  std::expected<void, DbError> release();
  // Takes back the writes made since begin() and ends the savepoint.
  std::expected<void, DbError> roll_back();

 private:
  Savepoint(Connection& db, std::string name, bool constraints_clear)
      : db_(&db), name_(std::move(name)), constraints_clear_(constraints_clear) {}
  std::expected<void, DbError> statement(std::string_view verb);

  Connection* db_;
  std::string name_;
  bool constraints_clear_;  // no deferred constraint was outstanding at begin()
};

}  // namespace vault::db
