#pragma once
// How a check step writes inside the call's transaction: each write (an audit row, a use count
// with its tracking, a revocation, an anomaly row) in a savepoint of its own, so that a write the
// vault refuses, also one that leaves a deferred constraint outstanding (a foreign key COMMIT
// would refuse), is taken back alone and fails its own step, never the transaction and every
// call of its group (db/savepoint.hpp).

#include <expected>
#include <functional>
#include <string_view>

#include "vault/db/connection.hpp"
#include "vault/db/error.hpp"

namespace vault::agent_access {

// Runs `write` in savepoint `name` (a fixed name of ours) on `db`, inside its held transaction:
// what it wrote stands when it succeeded and the savepoint was released; otherwise it is taken
// back and the error returned.
std::expected<void, db::DbError> write_in_savepoint(db::Connection& db, std::string_view name,
                                                    const std::function<std::expected<void, db::DbError>()>& write);

}  // namespace vault::agent_access
