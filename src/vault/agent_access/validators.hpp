#pragma once
// The resource validators: after the token gate, whether the agent token may touch one project,
// and how. Each call reads the switches and the token row afresh, tests the scope and the
// permission letters, and on a grant counts the use of the token.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/anomaly.hpp"
#include "vault/agent_access/token_gate.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

// Numbered as the fields of agent_permissions::ResourcePermissions.
enum class ResourceKind { Secrets, Schemas, Passwords, Notes, Files, Cards, Identities, Autofill };
enum class RequiredAccess { Read, Write, Delete };

// "secrets", "schemas", ...: the word in refusals and the override's field name.
std::string_view resource_kind_name(ResourceKind kind);
// 'r', 'w' or 'd'.
char required_letter(RequiredAccess access);

// Whether an effective permission text (the token's text or a per-resource override) grants
// `access` to `kind`. A text holding ':' is decided from its parsed entries for the kind (each
// level includes the lower ones). Any other text is split at ',' and white space: an access word
// ("r", "read", "rw", "readwrite", ...) gives its level's letters, a piece made only of r, w and
// d gives those letters, any other piece gives nothing. The empty text grants nothing.
bool permission_text_grants(std::string_view text, ResourceKind kind, RequiredAccess access);

// The read right of the password-vault tools on passwords, for `token` with the permissions the
// gate has just parsed from its row: the token's `passwords` override decides when present (its
// letters, or its scoped entries); otherwise a passwords entry in `permissions` (only a scoped
// entry names passwords: the default rights never do). Refusals (-32001): "Token does not have
// 'r' permission for passwords (has: '<override, else the token's permission text>')", "Access
// denied for this project/resource" (a malformed override), and "Invalid or expired token" (the
// row is gone since the gate). Failures (-32603): "Database error: " and the library's text.
std::expected<void, AccessError> validate_password_read(db::Connection& db, const AgentToken& token,
                                                        const std::vector<agent_permissions::Permission>& permissions);

// For the secret, environment and schema tools. Refusals (-32001): "Agent access is globally
// disabled", "Agentic tool access is disabled", "Agent access is disabled for this project",
// "Invalid token", "Token has expired", "Token does not have access to this project", "Access
// denied for this project/resource" (a malformed `allowed_projects` or `resource_permissions`),
// and "Token does not have '<letter>' permission for <kind> (has: '<effective text>')".
// Failures (-32603): "Access check failed: " and the library's text, also for a grant whose use
// count or project tracking cannot be written or committed (no grant goes uncounted).
// A scope refusal records an anomaly (and may revoke the token); a grant counts the use and
// tracks the project for a global token, both in one transaction begun before the check's first
// read. A grant whose own tracking revokes the token is refused with "Invalid token".
std::expected<void, AccessError> validate_resource_access(db::Connection& db, const AgentToken& token,
                                                          std::string_view project_id, ResourceKind kind,
                                                          RequiredAccess access,
                                                          const UnixClock& clock = unix_now);

// Reads a caller makes on `db` once the check has granted, before the check's writes commit.
// What they read is the caller's to hand out only when the check's answer is a grant: a grant
// whose own tracking then revokes the token is still refused.
using GrantedReads = std::function<void(db::Connection&)>;

// validate_resource_access in two halves, for a caller that holds the transaction open itself
// (with reads of its own before, and maybe other callers' checks after, all committed at once).
// The first half runs the check's statements on `db` inside that transaction and, on a grant,
// `then`; the caller commits; the second half records what must follow the commit (the anomaly
// of a scope refusal, or of an unusual project, and a revocation) and gives the answer.
struct PendingAccess {
  std::optional<AccessError> answer;           // the refusal or failure, when known already
  std::optional<AgentAnomaly> scope_anomaly;   // recorded after the commit; `answer` refuses
  std::optional<std::string> tracked_token_id;  // a grant whose tracking is finished after the commit
  TrackedAccess tracked;
  std::string project_id;
  // Whether the second half writes, and so needs a connection.
  bool needs_database() const;
};
// The first half is the token gate (authenticate_agent_token) and then the check, both inside the
// caller's transaction, reading the switches and the token's row once. `pending` is set only
// when the gate grants; its refusals and failures are the gate's, then the check's.
struct GatedAccess {
  std::expected<std::vector<agent_permissions::Permission>, AccessError> granted;
  PendingAccess pending;
};
GatedAccess check_gate_and_resource_access(db::Connection& db, const AgentToken& token, std::string_view project_id,
                                           ResourceKind kind, RequiredAccess access, const GrantedReads& then = {},
                                           const UnixClock& clock = unix_now);
// `db`: a connection outside any transaction; null only when `pending.needs_database()` is false.
std::expected<void, AccessError> finish_resource_access(db::Connection* db, const PendingAccess& pending,
                                                        const UnixClock& clock = unix_now);

// The quiet filter of projects_list and detect_project: true when the token may use the project,
// false for every refusal. A scoped permission text passes with an entry of any resource at the
// required level. Records no anomaly and no project access (listing what is in scope
// never revokes a token); a grant still counts the use. Errors only for a database failure
// (-32603 "Access check failed: ...").
std::expected<bool, AccessError> validate_project_access(db::Connection& db, const AgentToken& token,
                                                         std::string_view project_id, RequiredAccess access,
                                                         const UnixClock& clock = unix_now);

}  // namespace vault::agent_access
