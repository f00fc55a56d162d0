#pragma once
// The resource validators: once the gate has let a token through, whether it may touch one
// project, and how. Pure decisions on the token's row as the gate read it; access.hpp runs them
// in the call's transaction, with the project's own switch, the use count and the tracking.

#include <optional>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/token_row.hpp"
#include "vault/agent_permissions/permission.hpp"

namespace vault::agent_access {

// Numbered as the fields of agent_permissions::ResourcePermissions.
enum class ResourceKind { Secrets, Schemas, Passwords, Notes, Files, Cards, Identities, Autofill };
enum class RequiredAccess { Read, Write, Delete };

// "secrets", "schemas", ...: the word in refusals and the override's field name.
std::string_view resource_kind_name(ResourceKind kind);
// 'r', 'w' or 'd'.
char required_letter(RequiredAccess access);

// A malformed restriction (`allowed_projects`, `resource_permissions`) refuses with this; it is
// no attempt of the agent, and records no anomaly.
inline constexpr const char* kMalformedRestriction = "Access denied for this project/resource";

enum class ScopeTest { Inside, Outside, Malformed };

// The scope ("project" for NULL): "project" and "branch" hold the token's own project only;
// "global" every project, or those of `allowed_projects` when that is a JSON list of texts that
// is not empty (NULL, a blank text and [] limit nothing; any other value is Malformed); any
// other scope text holds none.
ScopeTest test_scope(const TokenRow& row, std::string_view project_id);

// The permission test for `kind` (absent: the project filter, which asks whether the token may
// use the project for any resource): nothing when it passes. The effective text is the token's
// `resource_permissions` override for the kind when it has one, else its permission text; a
// text holding ':' is read as scoped entries, any other as the letter codes. Refusals: "Token
// does not have '<letter>' permission for <kind> (has: '<effective text>')" (kind "projects"
// for the filter) and kMalformedRestriction.
// `permissions` is the token's permission text as the gate parsed it.
std::optional<AccessError> permission_refusal(const TokenRow& row,
                                              const std::vector<agent_permissions::Permission>& permissions,
                                              std::optional<ResourceKind> kind, RequiredAccess access);

// The read right of the password-vault tools on passwords: the token's `passwords` override
// decides when present (its letters, or its scoped entries); otherwise a passwords entry in
// `permissions`, the list the gate parsed (only a scoped entry names passwords: the default
// rights never do). Refusals: "Token does not have 'r' permission for passwords (has:
// '<override, else the token's permission text>')" and kMalformedRestriction.
std::optional<AccessError> password_read_refusal(const TokenRow& row,
                                                 const std::vector<agent_permissions::Permission>& permissions);

}  // namespace vault::agent_access
