#include "vault/agent_access/anomaly.hpp"

#include "platform/uuid.hpp"
#include "vault/db/query.hpp"
#include "vault/db/transaction.hpp"

namespace vault::agent_access {
namespace {

constexpr std::int64_t kWindowSeconds = 3600;

db::Bound optional_text(const std::optional<std::string>& value) {
  return value ? db::Bound(std::string_view(*value)) : db::Bound(nullptr);
}

// Runs one statement; a failure is swallowed. True when it ran and changed at least one row.
bool run_swallowed(db::Connection& db, std::string_view sql, std::initializer_list<db::Bound> values) {
  return db::execute(db, sql, values) && db.changes() > 0;
}

// True when this call's UPDATE revoked the row (it was not revoked before).
bool revoke_token(db::Connection& db, std::string_view token_id, std::int64_t revoked_at) {
  const bool revoked = run_swallowed(db,
                                     "UPDATE agent_tokens SET revoked = 1, revoked_at = ?, revoked_by = "
                                     "COALESCE(revoked_by, 'anomaly_engine') WHERE id = ? AND COALESCE(revoked, 0) = 0",
                                     {revoked_at, token_id});
  (void)run_swallowed(db,
                      "UPDATE extension_sessions SET is_active = 0, disconnected_at = ?, disconnect_reason = "
                      "'token_revoked' WHERE token_id = ? AND is_active = 1",
                      {revoked_at, token_id});
  return revoked;
}

// Whether the row is revoked now, by this call or by a concurrent one; unreadable counts as yes.
bool token_is_revoked(db::Connection& db, std::string_view token_id) {
  const auto flag = [](const db::Row& row) { return row.integer(0); };
  auto revoked = db::query_one(db, "SELECT COALESCE(revoked, 0) FROM agent_tokens WHERE id = ?", {token_id}, flag);
  return !revoked || (*revoked && **revoked != 0);
}

// The lookup, the count and the upsert, in the transaction open on `db`: two calls for the same
// new project cannot both find it new.
TrackedAccess track_in_open_transaction(db::Connection& db, std::string_view token_id, std::string_view project_id,
                                        const UnixClock& clock) {
  const AnomalySettings settings = read_anomaly_settings(db);
  if (!settings.detection_enabled) return {};
  const std::int64_t now = clock();

  const auto exists = [](const db::Row& row) { return row.optional_integer(0); };
  auto seen = db::query_one(
      db, "SELECT access_count FROM agent_project_access WHERE token_id = ? AND project_id = ?",
      {token_id, project_id}, exists);
  if (!seen) return {.failure = seen.error()};

  TrackedAccess tracked;
  if (!*seen) {
    const auto count = [](const db::Row& row) { return row.integer(0); };
    auto recent = db::query_one(
        db, "SELECT COUNT(DISTINCT project_id) FROM agent_project_access WHERE token_id = ? AND last_seen_at >= ?",
        {token_id, now - kWindowSeconds}, count);
    if (!recent) return {.failure = recent.error()};
    const std::int64_t n = recent->value_or(0);
    if (n >= settings.project_threshold) tracked.unusual_after = n;
  }

  auto upserted = db::execute(
      db,
      "INSERT INTO agent_project_access (token_id, project_id, first_seen_at, last_seen_at, access_count) "
      "VALUES (?, ?, ?, ?, 1) ON CONFLICT(token_id, project_id) DO UPDATE SET last_seen_at = "
      "excluded.last_seen_at, access_count = agent_project_access.access_count + 1",
      {token_id, project_id, now, now});
  if (!upserted) tracked.failure = upserted.error();
  return tracked;
}

}  // namespace

AnomalySettings read_anomaly_settings(db::Connection& db) {
  const AnomalySettings defaults;
  // What a setting that cannot be read counts as: detection and revocation on, the default
  // threshold. A vault that is garbled or busy must not quietly stop its anomaly engine.
  const AnomalySettings unreadable{.detection_enabled = true, .auto_revoke_on_anomaly = true, .project_threshold = 3};
  auto statement = db.prepare(
      "SELECT COALESCE(agent_anomaly_detection_enabled, 1) as agent_anomaly_detection_enabled, "
      "COALESCE(agent_auto_revoke_on_anomaly, 0) as agent_auto_revoke_on_anomaly, "
      "COALESCE(agent_anomaly_project_threshold, 3) as agent_anomaly_project_threshold "
      "FROM agent_settings WHERE id = 1");
  if (!statement) return unreadable;
  auto has_row = statement->step();
  if (!has_row) return unreadable;
  if (!*has_row) return defaults;
  // Each setting on its own: one that cannot be read leaves the others as they are.
  const db::Row row = statement->row();
  auto detection = row.integer32("agent_anomaly_detection_enabled");
  auto revoke = row.integer32("agent_auto_revoke_on_anomaly");
  auto threshold = row.integer32("agent_anomaly_project_threshold");
  return {.detection_enabled = detection ? *detection == 1 : unreadable.detection_enabled,
          .auto_revoke_on_anomaly = revoke ? *revoke == 1 : unreadable.auto_revoke_on_anomaly,
          .project_threshold = !threshold ? unreadable.project_threshold : *threshold >= 2 ? *threshold : 1};
}

bool record_anomaly(db::Connection& db, const AgentAnomaly& anomaly, const UnixClock& clock) {
  const AnomalySettings settings = read_anomaly_settings(db);
  if (!settings.detection_enabled) return false;
  const std::int64_t detected_at = clock();
  bool revoked = false;
  if (anomaly.token_id && settings.auto_revoke_on_anomaly) revoked = revoke_token(db, *anomaly.token_id, clock());
  auto id = platform::random_uuid_v4();
  if (!id) return revoked;  // no row id without fresh randomness; the revocation stands
  (void)run_swallowed(db,
                      "INSERT INTO agent_anomalies (id, token_id, anomaly_type, severity, project_id, details, "
                      "detected_at, action_taken) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                      {std::string_view(*id), optional_text(anomaly.token_id), std::string_view(anomaly.anomaly_type),
                       std::string_view(anomaly.severity), optional_text(anomaly.project_id),
                       std::string_view(anomaly.details), detected_at,
                       revoked ? db::Bound(std::string_view("token_revoked")) : db::Bound(nullptr)});
  return revoked;
}

TrackOutcome finish_project_access(db::Connection& db, std::string_view token_id, std::string_view project_id,
                                   const TrackedAccess& tracked, const UnixClock& clock) {
  TrackOutcome outcome{.failure = tracked.failure};
  // A concurrent call may have revoked the token first; this access is then no less unusual.
  if (tracked.unusual_after) {
    const bool revoked_here = record_anomaly(
        db,
        {.token_id = std::string(token_id),
         .anomaly_type = "unusual_project_access",
         .severity = "medium",
         .project_id = std::string(project_id),
         .details = "Token accessed a new project '" + std::string(project_id) + "' after touching " +
                    std::to_string(*tracked.unusual_after) + " distinct projects in the last hour."},
        clock);
    outcome.token_revoked = revoked_here || token_is_revoked(db, token_id);
  }
  return outcome;
}

TrackedAccess track_project_access_in_transaction(db::Connection& db, std::string_view token_id,
                                                  std::string_view scope, std::string_view project_id,
                                                  const UnixClock& clock) {
  if (scope != "global") return {};
  if (sqlite3_get_autocommit(db.handle()) == 0) return track_in_open_transaction(db, token_id, project_id, clock);
  TrackedAccess tracked;
  auto transaction = db::ImmediateTransaction::begin(db);
  if (!transaction) return {.failure = transaction.error()};
  tracked = track_in_open_transaction(db, token_id, project_id, clock);
  if (!tracked.failure) {
    if (auto committed = transaction->commit(); !committed) tracked.failure = committed.error();
  }
  return tracked;  // a failed transaction is rolled back as it goes, before any anomaly is recorded
}

TrackOutcome track_project_access(db::Connection& db, std::string_view token_id, std::string_view scope,
                                  std::string_view project_id, const UnixClock& clock) {
  const TrackedAccess tracked = track_project_access_in_transaction(db, token_id, scope, project_id, clock);
  return finish_project_access(db, token_id, project_id, tracked, clock);
}

}  // namespace vault::agent_access
