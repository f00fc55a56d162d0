#include "vault/agent_access/anomaly.hpp"

#include <functional>

#include "platform/uuid.hpp"
#include "vault/agent_access/settings.hpp"
#include "vault/agent_access/step_write.hpp"
#include "vault/db/query.hpp"

namespace vault::agent_access {
namespace {

constexpr std::int64_t kWindowSeconds = 3600;

db::Bound optional_text(const std::optional<std::string>& value) {
  return value ? db::Bound(std::string_view(*value)) : db::Bound(nullptr);
}

// One write of an anomaly: inside a transaction in a savepoint of its own (step_write.hpp), a
// write the vault refuses is a failed write, never a failed transaction; outside one it is its
// own transaction.
std::expected<void, db::DbError> write_step(db::Connection& db,
                                            const std::function<std::expected<void, db::DbError>()>& write) {
  if (sqlite3_get_autocommit(db.handle()) != 0) return write();
  return write_in_savepoint(db, "anomaly_write", write);
}

// Runs one statement; a failure is skipped. True when it ran and changed at least one row.
bool run_skipping_failure(db::Connection& db, std::string_view sql, std::initializer_list<db::Bound> values) {
  return db::execute(db, sql, values) && db.changes() > 0;
}

// Revokes every row of the token, by its id and by its hash, and closes the active extension
// sessions of those rows (a failure of that second statement is skipped).
std::expected<void, db::DbError> revoke_token(db::Connection& db, const AgentAnomaly& anomaly,
                                              std::int64_t revoked_at) {
  const db::Bound hash = optional_text(anomaly.token_hash);
  const std::string_view id = *anomaly.token_id;
  return write_step(db, [&]() -> std::expected<void, db::DbError> {
    auto revoked = db::execute(db,
                               "UPDATE agent_tokens SET revoked = 1, revoked_at = ?, revoked_by = COALESCE(revoked_by, "
                               "'anomaly_engine') WHERE (id = ? OR token_hash = ?) AND COALESCE(revoked, 0) = 0",
                               {revoked_at, id, hash});
    if (!revoked) return revoked;
    (void)run_skipping_failure(db,
                               "UPDATE extension_sessions SET is_active = 0, disconnected_at = ?, disconnect_reason = "
                               "'token_revoked' WHERE is_active = 1 AND (token_id = ? OR token_id IN "
                               "(SELECT id FROM agent_tokens WHERE token_hash = ?))",
                               {revoked_at, id, hash});
    return {};
  });
}

std::expected<void, db::DbError> insert_row(db::Connection& db, const AnomalyWrites& writes, std::int64_t detected_at) {
  const AgentAnomaly& anomaly = writes.anomaly;
  auto id = platform::random_uuid_v4();
  if (!id) return std::unexpected(db::DbError{"no random row id: " + id.error().message()});
  return write_step(db, [&] {
    return db::execute(
        db,
        "INSERT INTO agent_anomalies (id, token_id, anomaly_type, severity, project_id, details, detected_at, "
        "action_taken) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {std::string_view(*id), optional_text(anomaly.token_id), std::string_view(anomaly.anomaly_type),
         std::string_view(anomaly.severity), optional_text(anomaly.project_id), std::string_view(anomaly.details),
         detected_at, writes.revoke ? db::Bound(std::string_view("token_revoked")) : db::Bound(nullptr)});
  });
}

// One integer setting of the row (null: no row): NULL, no row and no column give `fallback`; a
// value that is no 32-bit integer gives `unreadable`.
std::int64_t integer_setting(const db::Row* row, std::string_view column, std::int64_t fallback,
                             std::int64_t unreadable) {
  if (!row || !row->has_column(column)) return fallback;
  auto read = row->optional_integer32(column);
  return !read ? unreadable : read->value_or(static_cast<std::int32_t>(fallback));
}

}  // namespace

AnomalySettings anomaly_settings_from_row(const db::Row* row) {
  const std::int64_t threshold = integer_setting(row, "agent_anomaly_project_threshold", 3, 3);
  return {.detection_enabled = integer_setting(row, "agent_anomaly_detection_enabled", 1, 1) == 1,
          .auto_revoke_on_anomaly = integer_setting(row, "agent_auto_revoke_on_anomaly", 0, 1) == 1,
          .project_threshold = threshold >= 2 ? threshold : 1};
}

AnomalySettings read_anomaly_settings(db::Connection& db) {
  // A vault that is garbled or busy must not quietly stop its anomaly engine: a failed read gives
  // each setting the value that loosens nothing.
  auto settings = read_agent_settings(db);
  if (!settings) return {.detection_enabled = true, .auto_revoke_on_anomaly = true, .project_threshold = 3};
  return settings->anomaly;
}

RecordedAnomaly record_anomaly(db::Connection& db, const AgentAnomaly& anomaly, const UnixClock& clock) {
  return record_anomaly(db, anomaly, read_anomaly_settings(db), clock);
}

RecordedAnomaly record_anomaly(db::Connection& db, const AgentAnomaly& anomaly, const AnomalySettings& settings,
                               const UnixClock& clock) {
  if (!settings.detection_enabled) return {};
  AnomalyWrites writes{.anomaly = anomaly, .revoke = anomaly.token_id && settings.auto_revoke_on_anomaly};
  (void)write_rest(db, writes, clock);
  return {.written = true,
          .revocation_wanted = writes.revoke,
          .row_written = writes.row_written,
          .revocation_written = writes.revocation_written};
}

FailedWrites write_rest(db::Connection& db, AnomalyWrites& writes, const UnixClock& clock, bool row_due) {
  FailedWrites failed;
  const AgentAnomaly& anomaly = writes.anomaly;
  const bool revoking = writes.revoke && anomaly.token_id;
  if (revoking && !writes.revocation_written) {
    auto revoked = revoke_token(db, anomaly, clock());
    writes.revocation_written = revoked.has_value();
    if (!revoked) failed.revocation = std::move(revoked.error());
  }
  // A row that says the token was revoked never stands without the revocation: it waits for it.
  if (writes.row_written || !row_due || (revoking && !writes.revocation_written)) return failed;
  auto row = insert_row(db, writes, clock());
  writes.row_written = row.has_value();
  if (!row) failed.row = std::move(row.error());
  return failed;
}

std::expected<std::optional<std::int64_t>, db::DbError> unusual_new_project(db::Connection& db,
                                                                            std::string_view token_id,
                                                                            std::string_view project_id,
                                                                            const AnomalySettings& settings,
                                                                            std::int64_t now) {
  const auto exists = [](const db::Row& row) { return row.optional_integer(0); };
  auto seen = db::query_one(db, "SELECT access_count FROM agent_project_access WHERE token_id = ? AND project_id = ?",
                            {token_id, project_id}, exists);
  if (!seen) return std::unexpected(seen.error());
  if (*seen) return std::nullopt;  // a project touched before is never new again
  const auto count = [](const db::Row& row) { return row.integer(0); };
  auto recent = db::query_one(
      db, "SELECT COUNT(DISTINCT project_id) FROM agent_project_access WHERE token_id = ? AND last_seen_at >= ?",
      {token_id, now - kWindowSeconds}, count);
  if (!recent) return std::unexpected(recent.error());
  const std::int64_t n = recent->value_or(0);
  if (n >= settings.project_threshold) return n;
  return std::nullopt;
}

AgentAnomaly unusual_project_anomaly(std::string_view token_id, std::string_view project_id, std::int64_t distinct) {
  return {.token_id = std::string(token_id),
          .anomaly_type = "unusual_project_access",
          .severity = "medium",
          .project_id = std::string(project_id),
          .details = "Token accessed a new project '" + std::string(project_id) + "' after touching " +
                     std::to_string(distinct) + " distinct projects in the last hour."};
}

std::expected<void, db::DbError> note_project_access(db::Connection& db, std::string_view token_id,
                                                     std::string_view project_id, std::int64_t now) {
  return db::execute(
      db,
      "INSERT INTO agent_project_access (token_id, project_id, first_seen_at, last_seen_at, access_count) "
      "VALUES (?, ?, ?, ?, 1) ON CONFLICT(token_id, project_id) DO UPDATE SET last_seen_at = "
      "excluded.last_seen_at, access_count = agent_project_access.access_count + 1",
      {token_id, project_id, now, now});
}

}  // namespace vault::agent_access
