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
#include "vault/db/pool.hpp"

namespace vault::agent_access {

// Numbered as the fields of agent_permissions::ResourcePermissions.
enum class ResourceKind { Secrets, Schemas, Passwords, Notes, Files, Cards, Identities, Autofill };
enum class RequiredAccess { Read, Write, Delete };

// "secrets", "schemas", ...: the word in refusals and the override's field name.
std::string_view resource_kind_name(ResourceKind kind);
// 'r', 'w' or 'd'.
char required_letter(RequiredAccess access);

// The read right of the password-vault tools on passwords, for `token` with the permissions the
// gate has just parsed from its row: the token's `passwords` override decides when present (its
// letters, or its scoped entries); otherwise a passwords entry in `permissions` (only a scoped
// entry names passwords: the default rights never do). Refusals (-32001): "Token does not have
// 'r' permission for passwords (has: '<override, else the token's permission text>')", "Access
// denied for this project/resource" (a malformed override), and "Invalid or expired token" (the
// row is gone since the gate). Failures (-32603): "Database error: " and the library's text.
std::expected<void, AccessError> validate_password_read(db::Connection& db, const AgentToken& token,
                                                        const std::vector<agent_permissions::Permission>& permissions);

// Reads a caller makes once the check has granted, in the check's own transaction, before its
// writes commit. What they read is the caller's to hand out only when the check succeeds.
using GrantedReads = std::function<void(db::Connection&)>;

// The token gate, then the resource check of the secret, environment and schema tools, for one
// project; returns the permissions the gate has just parsed from the token's row.
// Both run in one write transaction of the pool's commit group (shared with the checks of calls
// made at the same time, and begun before the gate's first read), reading the switches and the
// token's row once; on a grant, `then` runs in that same transaction. A grant counts the use and
// tracks the project for a global token, and is answered only once both are committed. What
// must follow the commit (the anomaly of a scope refusal or of an unusual project, and a
// revocation) is written on a connection borrowed from the pool after it.
// Refusals (-32001): the gate's, then "Agent access is disabled for this project", "Token does
// not have access to this project", "Access denied for this project/resource" (a malformed
// `allowed_projects` or `resource_permissions`), "Token does not have '<letter>' permission for
// <kind> (has: '<effective text>')", and "Invalid token" for a grant whose own tracking revokes
// the token (nothing of that access is handed out). A refusal stands whatever became of the
// transaction. Failures (-32603): the gate's and the check's "Access check failed: " and the
// library's text; "Database error: " and the library's text when the pool gives no connection,
// or the transaction cannot be begun or committed (no grant goes uncounted).
std::expected<std::vector<agent_permissions::Permission>, AccessError> check_resource_access(
    const db::Pool& pool, const AgentToken& token, std::string_view project_id, ResourceKind kind,
    RequiredAccess access, const GrantedReads& then = {}, const UnixClock& clock = unix_now);

// The quiet filter of projects_list and detect_project: true when the token may use the project,
// false for every refusal. A scoped permission text passes with an entry of any resource at the
// required level. Records no anomaly and no project access (listing what is in scope
// never revokes a token); a grant still counts the use. Errors only for a database failure
// (-32603 "Access check failed: ...").
std::expected<bool, AccessError> validate_project_access(db::Connection& db, const AgentToken& token,
                                                         std::string_view project_id, RequiredAccess access,
                                                         const UnixClock& clock = unix_now);

}  // namespace vault::agent_access
