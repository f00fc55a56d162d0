#pragma once
// A write transaction on one connection. BEGIN IMMEDIATE takes the database's write lock at the
// start, so a read-modify-write never finds its snapshot changed by another writer and never has
// to upgrade a read lock (which SQLite refuses without waiting). Dropped without commit(), it
// rolls back.

#include <expected>

#include "vault/db/connection.hpp"
#include "vault/db/error.hpp"

namespace vault::db {

class ImmediateTransaction {
 public:
  static std::expected<ImmediateTransaction, DbError> begin(Connection& connection);

  ImmediateTransaction(ImmediateTransaction&& other) noexcept;
  ImmediateTransaction& operator=(ImmediateTransaction&&) = delete;
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
  ~ImmediateTransaction();

  // Ends the transaction keeping its writes. On failure the transaction is rolled back.
  std::expected<void, DbError> commit();

 private:
  explicit ImmediateTransaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;  // null once committed, rolled back or moved from
};

}  // namespace vault::db
