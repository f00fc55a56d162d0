#include "vault/db/transaction.hpp"

#include <utility>

namespace vault::db {

std::expected<ImmediateTransaction, DbError> ImmediateTransaction::begin(Connection& connection) {
  if (auto begun = connection.execute_script("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return ImmediateTransaction(connection);
}

ImmediateTransaction::ImmediateTransaction(ImmediateTransaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

ImmediateTransaction::~ImmediateTransaction() {
  // A failed COMMIT may have ended the transaction already; ROLLBACK then fails harmlessly.
  if (connection_ != nullptr) (void)connection_->execute_script("ROLLBACK");
}

std::expected<void, DbError> ImmediateTransaction::commit() {
  Connection* connection = std::exchange(connection_, nullptr);
  if (auto committed = connection->execute_script("COMMIT"); !committed) {
    (void)connection->execute_script("ROLLBACK");
    return std::unexpected(committed.error());
  }
  return {};
}

}  // namespace vault::db
