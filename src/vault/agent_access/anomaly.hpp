#pragma once
// The anomaly engine and project-access tracking: rows of suspicious agent behaviour, automatic
// revocation when the settings ask for it, and for global tokens the projects each has touched.
// A call's anomalies are written inside the transaction of the check that raised it
// (access.hpp), so a revocation commits with the check that caused it, and every check after it
// reads the revoked row; there each write (the revocation, the row) runs in a savepoint of its
// own, and a write the vault refuses is a failed write, never a failed transaction. An anomaly
// row that says `token_revoked` is written only once its revocation has been written, in the
// same transaction or before it: a row never claims a revocation that did not land. What did not
// land is written again later, statement by statement in autocommit, each statement a
// transaction of its own (revocation_retry.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vault/agent_access/access_error.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

struct AnomalySettings {
  bool detection_enabled = true;
  bool auto_revoke_on_anomaly = false;
  std::int64_t project_threshold = 3;  // at least 1
  bool operator==(const AnomalySettings&) const = default;
};

struct AgentAnomaly {
  std::optional<std::string> token_id;  // absent: no token named, nothing revoked
  // The hash of the token named: a revocation revokes every row that holds it, since a second
  // unrevoked row of the same token would let it straight back in.
  std::optional<std::string> token_hash;
  std::string anomaly_type;
  std::string severity;
  std::optional<std::string> project_id;
  std::string details;
};

// The three anomaly settings of the settings row `row` (null: the vault has none), each column
// found by its name in any letter case and read on its own (settings.hpp). NULL, a missing row
// and a vault older than the column give the defaults (detection on, no automatic revocation,
// threshold 3). A value that cannot be read (not a 32-bit integer) loosens nothing: detection
// counts as on, automatic revocation as on, the threshold as 3.
AnomalySettings anomaly_settings_from_row(const db::Row* row);

// The same on the settings row read from `db`; a query that fails gives every setting its
// unreadable value (detection on, automatic revocation on, threshold 3).
AnomalySettings read_anomaly_settings(db::Connection& db);

struct RecordedAnomaly {
  bool written = false;             // detection was on: the row (and the revocation) were attempted
  bool revocation_wanted = false;   // a token was named and automatic revocation is on
  bool row_written = false;         // the anomaly's row was inserted
  bool revocation_written = false;  // the revoking UPDATE ran (whether or not a row was still unrevoked)
};

// With automatic revocation on and a token named, revokes the token and closes its active
// extension sessions, then writes the anomaly row (nothing when detection is off); a row that
// would say `token_revoked` is not written when the revocation failed. Failing statements are
// skipped.
RecordedAnomaly record_anomaly(db::Connection& db, const AgentAnomaly& anomaly, const UnixClock& clock = unix_now);
// The same under settings the caller has read already in this transaction.
RecordedAnomaly record_anomaly(db::Connection& db, const AgentAnomaly& anomaly, const AnomalySettings& settings,
                               const UnixClock& clock = unix_now);

// An anomaly on its way to the vault, and what of it has been written so far.
struct AnomalyWrites {
  AgentAnomaly anomaly;
  bool revoke = false;  // its revocation was decided
  bool row_written = false;
  bool revocation_written = false;
};

// What an attempt of write_rest could not write, with the vault's error.
struct FailedWrites {
  std::optional<db::DbError> revocation;
  std::optional<db::DbError> row;
};

// Writes what of `writes` is still unwritten, whatever the settings say now (an anomaly whose
// revocation was decided and has not reached the vault yet), and notes what was written: the
// revocation first, then, once it has been written (or when none is to be), the row, if
// `row_due`. Failing statements are skipped; their errors are returned.
FailedWrites write_rest(db::Connection& db, AnomalyWrites& writes, const UnixClock& clock = unix_now,
                        bool row_due = true);

// For a granted access of a token of scope exactly "global" with detection on: when the project
// is new to the token and the token has touched `project_threshold` or more distinct projects
// within the last 3600 s, that count; nothing otherwise. Only reads.
std::expected<std::optional<std::int64_t>, db::DbError> unusual_new_project(db::Connection& db,
                                                                            std::string_view token_id,
                                                                            std::string_view project_id,
                                                                            const AnomalySettings& settings,
                                                                            std::int64_t now);

// The "unusual_project_access" anomaly of a token that reached `project_id` after `distinct`
// projects.
AgentAnomaly unusual_project_anomaly(std::string_view token_id, std::string_view project_id, std::int64_t distinct);

// Makes or refreshes the (token, project) row of `agent_project_access`.
std::expected<void, db::DbError> note_project_access(db::Connection& db, std::string_view token_id,
                                                     std::string_view project_id, std::int64_t now);

}  // namespace vault::agent_access
