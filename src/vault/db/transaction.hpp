#pragma once
// BEGIN IMMEDIATE ... COMMIT around a read-modify-write, so no other connection writes between
// the read and the write. Rolled back on destruction unless committed. Holds the connection's
// shared write lock, when it has one, from before BEGIN until the transaction ends.

#include <expected>
#include <mutex>

#include "vault/db/connection.hpp"
#include "vault/db/write_lock.hpp"

namespace vault::db {

class ImmediateTransaction {
 public:
  static std::expected<ImmediateTransaction, DbError> begin(Connection& db);

  ImmediateTransaction(ImmediateTransaction&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), write_lock_(std::move(other.write_lock_)) {}
  ImmediateTransaction& operator=(ImmediateTransaction&&) = delete;
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
  ~ImmediateTransaction();

  // On failure the transaction is rolled back.
  std::expected<void, DbError> commit();

 private:
  ImmediateTransaction(Connection& db, WriteLockHold write_lock)
      : db_(&db), write_lock_(std::move(write_lock)) {}
  Connection* db_;
  WriteLockHold write_lock_;  // released after the transaction has ended
};

}  // namespace vault::db
