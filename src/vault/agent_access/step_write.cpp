/*
 * Wraps one write in a named savepoint: the savepoint is released when the write succeeds and
 * rolled back when it fails.
 */
#include "vault/agent_access/step_write.hpp"

#include "vault/db/savepoint.hpp"

namespace vault::agent_access {

std::expected<void, db::DbError> write_in_savepoint(db::Connection& db, std::string_view name,
                                                    const std::function<std::expected<void, db::DbError>()>& write) {
  auto savepoint = db::Savepoint::begin(db, name);
  if (!savepoint) return std::unexpected(savepoint.error());
  if (auto written = write(); !written) {
    (void)savepoint->roll_back();  // a failure to end it gives the transaction up
    return written;
  }
  return savepoint->release();
}

}  // namespace vault::agent_access
