#pragma once
// BEGIN IMMEDIATE ... COMMIT around a read-modify-write, so no other connection writes between
// the read and the write. Rolled back on destruction unless committed.

#include <expected>

#include "vault/db/connection.hpp"

namespace vault::db {

class ImmediateTransaction {
 public:
  static std::expected<ImmediateTransaction, DbError> begin(Connection& db);

  ImmediateTransaction(ImmediateTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  ImmediateTransaction& operator=(ImmediateTransaction&&) = delete;
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
  ~ImmediateTransaction();

  // On failure the transaction is rolled back.
  std::expected<void, DbError> commit();

 private:
  explicit ImmediateTransaction(Connection& db) : db_(&db) {}
  Connection* db_;
};

}  // namespace vault::db
