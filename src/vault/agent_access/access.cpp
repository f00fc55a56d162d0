#include "vault/agent_access/access.hpp"

#include <string>
#include <utility>

#include "vault/agent_access/anomaly.hpp"
#include "vault/agent_access/audit.hpp"
#include "vault/agent_access/policy.hpp"
#include "vault/agent_access/rate_limit.hpp"
#include "vault/agent_access/revocation_retry.hpp"
#include "vault/agent_access/step_write.hpp"
#include "vault/agent_access/switches.hpp"
#include "vault/db/query.hpp"
#include "vault/db/savepoint.hpp"

namespace vault::agent_access {
namespace {

AccessError check_failed(const db::DbError& error) { return internal("Access check failed: " + error.message); }
AccessError database_error(const db::DbError& error) { return internal(db::database_error_text(error)); }

// The use count of a granted check, and the tracking row of a tracked project, together or not
// at all: a savepoint inside the group's transaction undoes this call's writes alone.
std::optional<db::DbError> count_use(db::Connection& db, std::string_view token_id,
                                     std::optional<std::string_view> tracked_project, std::int64_t now) {
  auto counted = write_in_savepoint(db, "grant_writes", [&] {
    auto written = db::execute(db,
                               "UPDATE agent_tokens SET last_used_at = ?, use_count = COALESCE(use_count, 0) + 1 "
                               "WHERE id = ?",
                               {now, token_id});
    if (written && tracked_project) written = note_project_access(db, token_id, *tracked_project, now);
    return written;
  });
  if (!counted) return counted.error();
  return std::nullopt;
}

// One call's steps, on the group's connection inside its transaction.
class CallCheck {
 public:
  CallCheck(db::Connection& db, const AgentToken& token, const AccessSteps& steps, const UnixClock& clock)
      : db_(db), token_(token), steps_(steps), clock_(clock) {}

  // Nothing when granted (and the work has run); otherwise the refusal or failure.
  std::optional<AccessError> run(const detail::GrantedWork& work) {
    // Another call of this group took the token out of service: refused, with nothing written
    // (that call's transaction holds the revocation).
    if (token_.revocation().decided()) return refused("Invalid or expired token");
    auto gated = authenticate_agent_token(db_, token_, clock_);
    if (!gated) return gated.error();
    if (auto refusal = std::visit([&](const auto& target) { return check_target(*gated, target); }, steps_.target)) {
      return refusal;
    }
    if (auto refusal = write_checks(*gated)) return refusal;
    // Each step that writes goes ahead only in the transaction its checks read in.
    if (auto lost = db_.transaction_lost()) return database_error(*lost);
    if (auto refusal = grant(*gated)) return refusal;
    if (auto lost = db_.transaction_lost()) return database_error(*lost);
    if (work) return run_work(*gated, work);
    return std::nullopt;
  }

  // What this call wrote of anomalies and revocations: as it stands at the end of its steps when
  // its transaction committed; nothing of them written when that was lost (all is left to write).
  std::vector<AnomalyWrites> take_writes(bool committed) {
    if (!committed) {
      for (AnomalyWrites& written : anomalies_) written.row_written = written.revocation_written = false;
    }
    return std::exchange(anomalies_, {});
  }

 private:
  // Records `anomaly` under the anomaly settings the gate read.
  RecordedAnomaly record(const GatedToken& gated, AgentAnomaly anomaly) {
    anomaly.token_hash = token_.hash();
    const RecordedAnomaly outcome = record_anomaly(db_, anomaly, gated.settings.anomaly, clock_);
    if (outcome.revocation_wanted) token_.revocation().decide();
    if (outcome.written) {
      anomalies_.push_back({.anomaly = std::move(anomaly),
                            .revoke = outcome.revocation_wanted,
                            .row_written = outcome.row_written,
                            .revocation_written = outcome.revocation_written});
    }
    return outcome;
  }

  // The call's own work, in a savepoint: a work that fails takes back its own writes, never the
  // grant before it. An exception does the same on its way out (the savepoint's destructor).
  // Writes that leave a deferred constraint outstanding fail this call alone (savepoint.hpp).
  std::optional<AccessError> run_work(const GatedToken& gated, const detail::GrantedWork& work) {
    auto savepoint = db::Savepoint::begin(db_, "tool_work");
    if (!savepoint) return database_error(savepoint.error());
    GrantedAccess granted(db_, gated, clock_);
    const bool succeeded = work(db_, granted);
    auto ended = succeeded ? savepoint->release() : savepoint->roll_back();
    if (!ended) return database_error(ended.error());
    return std::nullopt;
  }

  std::string_view project_of() const {
    if (const auto* resource = std::get_if<ProjectResource>(&steps_.target)) return resource->project_id;
    return {};
  }

  std::optional<AccessError> check_target(const GatedToken& gated, const ProjectResource& target) {
    auto project_on = read_project_agent_enabled(db_, target.project_id);
    if (!project_on) return check_failed(project_on.error());
    if (!*project_on) return refused("Agent access is disabled for this project");
    switch (test_scope(gated.row, target.project_id)) {
      case ScopeTest::Inside: break;
      case ScopeTest::Malformed: return refused(kMalformedRestriction);
      case ScopeTest::Outside:
        record(gated, {.token_id = gated.id(),
                .anomaly_type = "unauthorized_project_access_attempt",
                .severity = "high",
                .project_id = std::string(target.project_id),
                .details = "Token attempted resource access to a project outside its scope."});
        return refused("Token does not have access to this project");
    }
    return permission_refusal(gated.row, gated.permissions, target.kind, target.access);
  }

  std::optional<AccessError> check_target(const GatedToken&, const ProjectsInScope&) { return std::nullopt; }

  std::optional<AccessError> check_target(const GatedToken& gated, const PasswordVault& target) {
    // Every call that passed the gate leaves its row, also one refused below; a call whose row
    // cannot be written hands nothing out.
    if (auto audited = write_in_savepoint(
            db_, "audit_row", [&] { return write_audit_log(db_, target.tool, target.resource, target.client_name); });
        !audited) {
      return database_error(audited.error());
    }
    if (target.needs_password_read) {
      if (auto refusal = password_read_refusal(gated.row, gated.permissions)) return refusal;
    }
    if (target.rate_limited) {
      if (auto admitted = check_rate_limit(target.tool); !admitted) return admitted.error();
    }
    return std::nullopt;
  }

  // The write policy and the guard, on the policy the gate read.
  std::optional<AccessError> write_checks(const GatedToken& gated) {
    const McpPolicy& policy = gated.settings.policy;
    if (const auto& step = steps_.write_policy) {
      if (auto allowed = enforce_write_policy(policy, step->tool, step->confirm); !allowed) return allowed.error();
    }
    for (const ScreenedText& field : steps_.screened) {
      if (auto hit = screen_for_injection(policy, gated.id(), project_of(), field, steps_.allow_untrusted_input)) {
        record(gated, std::move(hit->anomaly));
        return std::move(hit->refusal);
      }
    }
    return std::nullopt;
  }

  // The tracking of a global token's project, then the use count, for a ProjectResource.
  std::optional<AccessError> grant(const GatedToken& gated) {
    const auto* resource = std::get_if<ProjectResource>(&steps_.target);
    if (!resource) return std::nullopt;
    const std::int64_t now = clock_();
    bool tracked = false;
    if (gated.row.scope_type.value_or("project") == "global") {
      const AnomalySettings& settings = gated.settings.anomaly;
      tracked = settings.detection_enabled;
      if (tracked) {
        auto unusual = unusual_new_project(db_, gated.id(), resource->project_id, settings, now);
        if (!unusual) return check_failed(unusual.error());
        // The access that takes the token out of service hands nothing out, and counts nothing.
        if (*unusual &&
            record(gated, unusual_project_anomaly(gated.id(), resource->project_id, **unusual)).revocation_wanted) {
          return refused("Invalid token");
        }
      }
    }
    if (auto failed = count_use(db_, gated.id(), tracked ? std::optional(resource->project_id) : std::nullopt, now)) {
      return check_failed(*failed);
    }
    return std::nullopt;
  }

  db::Connection& db_;
  const AgentToken& token_;
  const AccessSteps& steps_;
  const UnixClock& clock_;
  std::vector<AnomalyWrites> anomalies_;
};

// After the call's transaction: a revocation that did not reach the vault (or its anomaly row) is
// kept, to be written again (revocation_retry.hpp). When the transaction was lost, everything the
// call wrote of its anomalies is written again first, statement by statement in autocommit, on a
// connection of its own.
void settle_anomalies(const db::Pool& pool, const AgentToken& token, bool committed, CallCheck& call,
                      const UnixClock& clock) {
  std::vector<AnomalyWrites> writes = call.take_writes(committed);
  if (writes.empty()) return;
  if (!committed) {
    if (auto connection = pool.acquire()) {
      for (AnomalyWrites& left : writes) (void)write_rest(**connection, left, clock);
    }
  }
  std::vector<UnwrittenRevocation> unwritten;
  const auto now = std::chrono::steady_clock::now();
  for (AnomalyWrites& left : writes) {
    if (!left.revoke || (left.revocation_written && left.row_written)) continue;
    // A row tried with its revocation and refused waits a second; one still waiting for its
    // revocation goes with it.
    const bool row_refused = left.revocation_written;
    unwritten.push_back({.writes = std::move(left),
                         .row_due = row_refused ? now + std::chrono::seconds(1) : now,
                         .row_wait = std::chrono::seconds(row_refused ? 2 : 1)});
  }
  if (!unwritten.empty()) token.revocation().keep_unwritten(std::move(unwritten));
}

}  // namespace

std::expected<bool, AccessError> GrantedAccess::may_use_project(std::string_view project_id) {
  auto project_on = read_project_agent_enabled(db_, project_id);
  if (!project_on) return std::unexpected(check_failed(project_on.error()));
  if (!*project_on || test_scope(token_.row, project_id) != ScopeTest::Inside ||
      permission_refusal(token_.row, token_.permissions, std::nullopt, RequiredAccess::Read)) {
    return false;
  }
  if (auto failed = count_use(db_, token_.id(), std::nullopt, clock_())) return std::unexpected(check_failed(*failed));
  return true;
}

namespace detail {

std::expected<void, AccessError> run_checks(const db::Pool& pool, const AgentToken& token, const AccessSteps& steps,
                                            const GrantedWork& work, const UnixClock& clock) {
  // A token this server has taken out of service needs no vault to be refused; what of its
  // revocation is unwritten is tried again first, on its own (revocation_retry.hpp).
  if (token.revocation().decided()) {
    (void)write_unwritten_revocations(pool, token, clock);
    return std::unexpected(refused("Invalid or expired token"));
  }
  std::optional<std::optional<AccessError>> answer;  // set once the call's steps have run
  std::optional<CallCheck> call;
  auto committed = pool.in_commit_group([&](db::Connection& db) {
    call.emplace(db, token, steps, clock);
    answer = call->run(work);
  });
  if (call) settle_anomalies(pool, token, committed.has_value(), *call, clock);
  // Nothing of the call stays, whether its steps ran or not (a transaction that could not begin):
  // it is answered with what lost the transaction, a refusal included.
  if (!committed) return std::unexpected(database_error(committed.error()));
  if (!answer) return std::unexpected(internal("Access check failed: the call's steps did not run"));
  if (*answer) return std::unexpected(std::move(**answer));
  return {};
}

}  // namespace detail

}  // namespace vault::agent_access
