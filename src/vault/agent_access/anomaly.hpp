#pragma once
// The anomaly engine and project-access tracking: rows of suspicious agent behaviour, automatic
// revocation when the settings ask for it, and for global tokens the projects each has touched.
// These are side effects of the checks: their failures are swallowed and never change a check's
// answer, except that a check whose own tracking revokes the token refuses.

#include <cstdint>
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
  std::string anomaly_type;
  std::string severity;
  std::optional<std::string> project_id;
  std::string details;
};

// The three settings of `agent_settings`. A missing row gives the defaults (detection on, no
// automatic revocation, threshold 3). Each value is read on its own, and one that cannot be read
// (not a 32-bit integer) loosens nothing: detection counts as on, automatic revocation as on,
// the threshold as 3. A failed query makes all three unreadable.
AnomalySettings read_anomaly_settings(db::Connection& db);

// Writes the anomaly row (nothing when detection is off) and, with automatic revocation on and a
// token named, revokes the token and closes its active extension sessions. True when this call's
// UPDATE revoked the token row. Every failure is swallowed.
bool record_anomaly(db::Connection& db, const AgentAnomaly& anomaly, const UnixClock& clock = unix_now);

struct TrackOutcome {
  bool token_revoked = false;          // an "unusual_project_access" anomaly revoked the token
  std::optional<db::DbError> failure;  // the first failing statement, for logs only
};

// For a token of scope exactly "global" with detection on: a project new to the token, after
// `project_threshold` or more distinct projects within the last 3600 s, records an
// "unusual_project_access" anomaly; the (token, project) row is then made or refreshed.
TrackOutcome track_project_access(db::Connection& db, std::string_view token_id, std::string_view scope,
                                  std::string_view project_id, const UnixClock& clock = unix_now);

// track_project_access in two halves, for a caller whose own writes share the tracking's
// transaction. The first runs inside the transaction the caller holds open on `db`, or in one of
// its own when none is (so that the lookup, the count and the upsert see one state of the
// table); the second, after the caller has ended that transaction, records the anomaly the first
// found, so that a revocation stands whatever became of the transaction.
struct TrackedAccess {
  std::optional<std::int64_t> unusual_after;  // distinct projects before this new one, when too many
  std::optional<db::DbError> failure;
};
TrackedAccess track_project_access_in_transaction(db::Connection& db, std::string_view token_id,
                                                  std::string_view scope, std::string_view project_id,
                                                  const UnixClock& clock = unix_now);
TrackOutcome finish_project_access(db::Connection& db, std::string_view token_id, std::string_view project_id,
                                   const TrackedAccess& tracked, const UnixClock& clock = unix_now);

}  // namespace vault::agent_access
