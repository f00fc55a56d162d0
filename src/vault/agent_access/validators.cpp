#include "vault/agent_access/validators.hpp"

#include <nlohmann/json.hpp>

#include <utility>
#include <variant>

#include "vault/agent_access/anomaly.hpp"
#include "vault/agent_access/switches.hpp"
#include "vault/agent_access/token_row.hpp"
#include "vault/agent_permissions/permission.hpp"
#include "vault/agent_permissions/resource_permissions.hpp"
#include "vault/db/query.hpp"
#include "vault/db/transaction.hpp"

namespace vault::agent_access {
namespace {

using agent_permissions::AccessLevel;
using agent_permissions::PermissionResource;

constexpr std::string_view kResourceLookup =
    "SELECT id, project_id, name, permissions, expires_at, scope_type, allowed_projects, ip_whitelist, "
    "secret_key_filter, resource_permissions, schema_type_filter FROM agent_tokens WHERE token_hash = ? AND "
    "COALESCE(revoked, 0) = 0";
constexpr std::string_view kProjectLookup =
    "SELECT id, project_id, name, permissions, expires_at, scope_type, allowed_projects, ip_whitelist, "
    "secret_key_filter FROM agent_tokens WHERE token_hash = ? AND COALESCE(revoked, 0) = 0";

constexpr std::string_view kPasswordRights =
    "SELECT permissions, resource_permissions FROM agent_tokens WHERE token_hash = ? AND COALESCE(revoked, 0) = 0";

// A malformed restriction refuses with this, and is no attempt of the agent: no anomaly.
constexpr std::string_view kMalformedRestriction = "Access denied for this project/resource";

std::optional<PermissionResource> permission_resource_of(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Secrets: return PermissionResource::Secrets;
    case ResourceKind::Schemas: return PermissionResource::Schemas;
    case ResourceKind::Passwords: return PermissionResource::Passwords;
    default: return std::nullopt;
  }
}

AccessLevel level_of(RequiredAccess access) {
  switch (access) {
    case RequiredAccess::Read: return AccessLevel::Read;
    case RequiredAccess::Write: return AccessLevel::ReadWrite;
    case RequiredAccess::Delete: return AccessLevel::ReadWriteDelete;
  }
  return AccessLevel::ReadWriteDelete;
}

std::string_view letters_of(AccessLevel level) {
  switch (level) {
    case AccessLevel::Read: return "r";
    case AccessLevel::ReadWrite: return "rw";
    case AccessLevel::ReadWriteDelete: return "rwd";
  }
  return "";
}

// The letters a piece of unscoped text gives: an access word gives its level's letters, a piece
// of only r, w and d gives those, anything else (a longer word that merely holds a letter)
// gives nothing.
std::string_view piece_letters(std::string_view piece) {
  if (auto level = agent_permissions::access_level_from_word(piece)) return letters_of(*level);
  if (!piece.empty() && piece.find_first_not_of("rwd") == std::string_view::npos) return piece;
  return "";
}

// Which entries of a scoped text count: those of one resource, or any (the project filter asks
// whether the token may use the project at all).
struct AnyResource {};
using ResourceFilter = std::variant<std::optional<PermissionResource>, AnyResource>;

bool counts(const ResourceFilter& filter, PermissionResource resource) {
  if (std::holds_alternative<AnyResource>(filter)) return true;
  const auto& wanted = std::get<std::optional<PermissionResource>>(filter);
  return wanted && *wanted == resource;
}

bool grants(std::string_view text, const ResourceFilter& filter, RequiredAccess access) {
  if (text.find(':') != std::string_view::npos) {
    for (const auto& permission : agent_permissions::parse_permissions(text)) {
      if (counts(filter, permission.resource) && permission.access >= level_of(access)) return true;
    }
    return false;
  }
  const char letter = required_letter(access);
  for (const std::string_view chunk : agent_permissions::split_white_space(text)) {
    for (const std::string_view piece : agent_permissions::split_at(chunk, ',')) {
      if (piece_letters(piece).find(letter) != std::string_view::npos) return true;
    }
  }
  return false;
}

// "", and a JSON empty list, restrict nothing, like NULL.
bool is_unrestricted(std::string_view text) {
  if (text.empty()) return true;
  const auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_array() && value.empty();
}

enum class ScopeResult { Pass, Outside, Malformed };

ScopeResult test_scope(const detail::TokenRow& row, std::string_view scope, std::string_view project_id) {
  if (scope == "project" || scope == "branch") return row.project_id == project_id ? ScopeResult::Pass : ScopeResult::Outside;
  if (scope != "global") return ScopeResult::Outside;
  if (!row.allowed_projects || is_unrestricted(*row.allowed_projects)) return ScopeResult::Pass;
  const auto list = nlohmann::json::parse(*row.allowed_projects, nullptr, false);
  if (!list.is_array()) return ScopeResult::Malformed;
  bool found = false;
  for (const auto& element : list) {
    if (!element.is_string()) return ScopeResult::Malformed;
    found = found || element.get_ref<const std::string&>() == project_id;
  }
  return found ? ScopeResult::Pass : ScopeResult::Outside;
}

// A check as far as it runs inside its transaction: the answer when it is known already, and
// what must be written after the commit.
struct PendingAccess {
  std::optional<AccessError> answer;            // the refusal or failure, when known already
  std::optional<AgentAnomaly> scope_anomaly;    // recorded after the commit; `answer` refuses
  std::optional<std::string> tracked_token_id;  // a grant whose tracking is finished after the commit
  TrackedAccess tracked;
  std::string project_id;
  // Whether what follows the commit writes, and so needs a connection.
  bool needs_database() const { return scope_anomaly || tracked.unusual_after; }
};

// The use count and, for a resource check, the project tracking of a granted call. The check
// answers only once both are written: a failure of either is the check's failure.
std::optional<db::DbError> record_grant(db::Connection& db, PendingAccess& pending, std::string_view token_id,
                                        std::string_view scope, std::string_view project_id, bool track,
                                        const UnixClock& clock) {
  if (auto counted = db::execute(db, "UPDATE agent_tokens SET last_used_at = ?, use_count = COALESCE(use_count, 0) + 1 "
                                     "WHERE id = ?", {clock(), token_id});
      !counted) {
    return counted.error();
  }
  if (!track) return std::nullopt;
  pending.tracked = track_project_access_in_transaction(db, token_id, scope, project_id, clock);
  pending.tracked_token_id = std::string(token_id);
  return pending.tracked.failure;
}

PendingAccess refusal(std::string reason) { return PendingAccess{.answer = refused(std::move(reason))}; }
PendingAccess failure(const db::DbError& error) {
  return PendingAccess{.answer = internal("Access check failed: " + error.message)};
}

// The refusal, or failure, when the project's own agent switch is not on.
std::optional<PendingAccess> project_switch_refusal(db::Connection& db, std::string_view project_id) {
  auto project_on = read_project_agent_enabled(db, project_id);
  if (!project_on) return failure(project_on.error());
  if (!*project_on) return refusal("Agent access is disabled for this project");
  return std::nullopt;
}

// The check from the scope test on, for the token's row as read in this transaction.
PendingAccess check_token_row(db::Connection& db, const detail::TokenRow& row, std::string_view project_id,
                              std::optional<ResourceKind> kind, RequiredAccess access, const GrantedReads& then,
                              const UnixClock& clock) {
  const std::string scope = row.scope_type.value_or("project");
  switch (test_scope(row, scope, project_id)) {
    case ScopeResult::Pass: break;
    case ScopeResult::Malformed: return refusal(std::string(kMalformedRestriction));
    case ScopeResult::Outside: {
      PendingAccess pending = refusal("Token does not have access to this project");
      if (kind) {
        // Written after the commit, on its own: the anomaly's row, and a revocation.
        pending.scope_anomaly = AgentAnomaly{.token_id = row.id,
                                             .anomaly_type = "unauthorized_project_access_attempt",
                                             .severity = "high",
                                             .project_id = std::string(project_id),
                                             .details = "Token attempted resource access to a project outside its scope."};
      }
      return pending;
    }
  }

  std::string effective = row.permissions;
  if (kind && row.resource_permissions && !is_unrestricted(*row.resource_permissions)) {
    auto overrides = agent_permissions::read_resource_permissions(*row.resource_permissions);
    if (!overrides) return refusal(std::string(kMalformedRestriction));
    if (const auto& field = overrides->field(static_cast<std::size_t>(*kind))) effective = *field;
  }
  const bool granted = kind ? grants(effective, permission_resource_of(*kind), access)
                            : grants(effective, AnyResource{}, access);
  if (!granted) {
    const std::string kind_name(kind ? resource_kind_name(*kind) : "projects");
    return refusal(std::string("Token does not have '") + required_letter(access) + "' permission for " + kind_name +
                   " (has: '" + effective + "')");
  }

  PendingAccess pending;
  pending.project_id = std::string(project_id);
  // Nothing can be counted or tracked against a row without id.
  if (row.id) {
    if (auto failed = record_grant(db, pending, *row.id, scope, project_id, kind.has_value(), clock)) {
      return failure(*failed);
    }
  }
  if (then) then(db);
  return pending;
}

// The check both validators share, as far as it runs before the commit. `kind` is absent for
// the project filter, which reads no override, records no anomaly and tracks no project.
PendingAccess check_until_commit(db::Connection& db, const AgentToken& token, std::string_view project_id,
                                 std::optional<ResourceKind> kind, RequiredAccess access, const GrantedReads& then,
                                 const UnixClock& clock) {
  auto enabled = read_agent_enabled(db);
  if (!enabled) return failure(enabled.error());
  if (!*enabled) return refusal("Agent access is globally disabled");
  if (!read_agent_tool_access_enabled(db)) return refusal("Agentic tool access is disabled");
  if (auto off = project_switch_refusal(db, project_id)) return std::move(*off);

  auto found = detail::lookup_token(db, kind ? kResourceLookup : kProjectLookup, token);
  if (!found) return failure(found.error());
  if (!*found) return refusal("Invalid token");
  if (detail::has_expired(**found, clock())) return refusal("Token has expired");
  return check_token_row(db, **found, project_id, kind, access, then, clock);
}

}  // namespace

std::string_view resource_kind_name(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Secrets: return "secrets";
    case ResourceKind::Schemas: return "schemas";
    case ResourceKind::Passwords: return "passwords";
    case ResourceKind::Notes: return "notes";
    case ResourceKind::Files: return "files";
    case ResourceKind::Cards: return "cards";
    case ResourceKind::Identities: return "identities";
    case ResourceKind::Autofill: return "autofill";
  }
  return "";
}

char required_letter(RequiredAccess access) {
  switch (access) {
    case RequiredAccess::Read: return 'r';
    case RequiredAccess::Write: return 'w';
    case RequiredAccess::Delete: return 'd';
  }
  return 'd';
}

std::expected<void, AccessError> validate_password_read(db::Connection& db, const AgentToken& token,
                                                        const std::vector<agent_permissions::Permission>& permissions) {
  const auto rights = [](const db::Row& row) -> std::expected<std::pair<std::string, std::optional<std::string>>, db::DbError> {
    auto text = row.text(0);
    if (!text) return std::unexpected(text.error());
    auto overrides = row.optional_text(1);
    if (!overrides) return std::unexpected(overrides.error());
    return std::pair(std::move(*text), std::move(*overrides));
  };
  auto found = db::query_one(db, kPasswordRights, {std::string_view(token.hash())}, rights);
  if (!found) return std::unexpected(internal("Database error: " + found.error().message));
  // The row went between the gate and here (revoked meanwhile): the gate's own answer.
  if (!*found) return std::unexpected(refused("Invalid or expired token"));
  const auto& [text, overrides_text] = **found;
  const auto no_read = [](std::string_view has) {
    return std::unexpected(refused("Token does not have 'r' permission for passwords (has: '" + std::string(has) + "')"));
  };
  if (overrides_text && !is_unrestricted(*overrides_text)) {
    auto overrides = agent_permissions::read_resource_permissions(*overrides_text);
    if (!overrides) return std::unexpected(refused(std::string(kMalformedRestriction)));
    if (const auto& passwords = overrides->passwords) {
      if (grants(*passwords, PermissionResource::Passwords, RequiredAccess::Read)) return {};
      return no_read(*passwords);
    }
  }
  // Every access level includes read.
  for (const auto& permission : permissions) {
    if (permission.resource == PermissionResource::Passwords) return {};
  }
  return no_read(text);
}

namespace {

// The gate and then the check, inside the caller's transaction, reading the switches and the
// token's row once. `pending` means something only when the gate grants.
struct GatedAccess {
  std::expected<std::vector<agent_permissions::Permission>, AccessError> granted;
  PendingAccess pending;
};
GatedAccess check_gate_and_resource(db::Connection& db, const AgentToken& token, std::string_view project_id,
                                    ResourceKind kind, RequiredAccess access, const GrantedReads& then,
                                    const UnixClock& clock) {
  auto passed = detail::pass_gate(db, token, kResourceLookup, clock);
  if (!passed && passed.error().code == kAccessInternal) {
    // The wider row could not be read (a column of another type, say): the gate and the check
    // each read their own columns, and fail where they did apart.
    GatedAccess apart{.granted = authenticate_agent_token(db, token, clock)};
    if (apart.granted) apart.pending = check_until_commit(db, token, project_id, kind, access, then, clock);
    return apart;
  }
  if (!passed) return GatedAccess{.granted = std::unexpected(passed.error())};
  // The gate has just found both switches on and the token's row unrevoked and unexpired, in
  // this same transaction: the check goes on from the project's switch.
  GatedAccess gated{.granted = std::move(passed->permissions)};
  if (auto off = project_switch_refusal(db, project_id)) {
    gated.pending = std::move(*off);
  } else {
    gated.pending = check_token_row(db, passed->row, project_id, kind, access, then, clock);
  }
  return gated;
}

// What follows the commit: the anomaly of a scope refusal, then the answer, and for a grant the
// rest of the project's tracking (an unusual project, a revocation). `db` is outside any
// transaction, and null only when `pending.needs_database()` is false.
std::expected<void, AccessError> finish_after_commit(db::Connection* db, const PendingAccess& pending,
                                                     const UnixClock& clock) {
  if (db && pending.scope_anomaly) record_anomaly(*db, *pending.scope_anomaly, clock);
  if (pending.answer) return std::unexpected(*pending.answer);
  if (db && pending.tracked_token_id &&
      finish_project_access(*db, *pending.tracked_token_id, pending.project_id, pending.tracked, clock).token_revoked) {
    return std::unexpected(refused("Invalid token"));  // the data of the access that revoked the token is not handed out
  }
  return {};
}

AccessError database_error(const db::DbError& error) { return internal("Database error: " + error.message); }

// The check until its commit, in a transaction of its own begun before its first read, so that
// every statement of the check sees one state of the vault and its writes (the use count)
// commit together. A check whose writes cannot be committed fails.
PendingAccess check_in_transaction(db::Connection& db, const AgentToken& token, std::string_view project_id,
                                   RequiredAccess access, const UnixClock& clock) {
  auto call = db::ImmediateTransaction::begin(db);
  if (!call) return failure(call.error());
  PendingAccess pending = check_until_commit(db, token, project_id, std::nullopt, access, {}, clock);
  // A refusal stands whatever became of the transaction; a grant needs its writes committed.
  if (auto committed = call->commit(); !committed && !pending.answer) return failure(committed.error());
  return pending;
}

}  // namespace

std::expected<std::vector<agent_permissions::Permission>, AccessError> check_resource_access(
    const db::Pool& pool, const AgentToken& token, std::string_view project_id, ResourceKind kind,
    RequiredAccess access, const GrantedReads& then, const UnixClock& clock) {
  GatedAccess gated{.granted = {}};
  bool ran_check = false;
  auto ran = pool.in_commit_group([&](db::Connection& connection) {
    gated = check_gate_and_resource(connection, token, project_id, kind, access, then, clock);
    ran_check = true;
  });
  // A refusal stands whatever became of the group's transaction. A grant is answered only once
  // its use count and tracking are committed: otherwise the call fails, and what `then` read is
  // not handed out.
  if (!ran_check) return std::unexpected(database_error(ran.error()));
  if (!gated.granted) return std::unexpected(gated.granted.error());
  if (!ran && !gated.pending.answer) return std::unexpected(database_error(ran.error()));
  std::optional<db::PooledConnection> connection;
  if (gated.pending.needs_database()) {
    auto borrowed = pool.acquire();
    if (!borrowed) return std::unexpected(database_error(borrowed.error()));
    connection = std::move(*borrowed);
  }
  if (auto done = finish_after_commit(connection ? &**connection : nullptr, gated.pending, clock); !done) {
    return std::unexpected(done.error());
  }
  return std::move(*gated.granted);
}

std::expected<bool, AccessError> validate_project_access(db::Connection& db, const AgentToken& token,
                                                         std::string_view project_id, RequiredAccess access,
                                                         const UnixClock& clock) {
  const PendingAccess pending = check_in_transaction(db, token, project_id, access, clock);
  if (pending.answer && pending.answer->code == kAccessInternal) return std::unexpected(*pending.answer);
  return !pending.answer;
}

}  // namespace vault::agent_access
