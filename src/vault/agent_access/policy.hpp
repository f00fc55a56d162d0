#pragma once
// The MCP write policy, destructive policy and prompt-guard switch of `agent_settings`, and the
// write policy applied to the tools that write.

#include <expected>
#include <optional>
#include <string_view>

#include "vault/agent_access/access_error.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

enum class PolicyMode { Allow, Confirm, Deny };

struct McpPolicy {
  bool prompt_injection_guard_enabled = true;
  PolicyMode write_policy = PolicyMode::Allow;
  PolicyMode destructive_policy = PolicyMode::Confirm;  // reported by `status`, enforced nowhere
  bool operator==(const McpPolicy&) const = default;
};

// What a policy that cannot be read counts as where a value must be shown (`status`): nothing
// is loosened, the guard on and both policies Deny.
inline constexpr McpPolicy kUnreadablePolicy{.write_policy = PolicyMode::Deny, .destructive_policy = PolicyMode::Deny};

// No text, or only white space: `fallback`. Otherwise the text trimmed and lower-cased (ASCII):
// "allow", "confirm" or "deny"; any other word is Deny.
PolicyMode parse_policy_mode(std::optional<std::string_view> text, PolicyMode fallback);

// The policy of the settings row `row` (null: the vault has none). Each of the three columns,
// found by its name in any letter case, is read on its own, with its own default for NULL, for a
// missing settings row and for a vault older than the column: writes allowed, destructive
// Confirm, guard on. A value that was read and is of the wrong form loosens nothing: a policy
// that is not text is Deny, a guard switch that is no 32-bit integer is on.
McpPolicy mcp_policy_from_row(const db::Row* row);

// The same on the settings row read from `db` (settings.hpp); a query that fails (a busy or
// locked database) is an error with the library's text.
std::expected<McpPolicy, db::DbError> read_mcp_policy(db::Connection& db);

// For secrets_set, generate_and_store_secret and schemas_create, with the request's `confirm`
// (absent: false), on the policy as read. Refusals: "Write policy requires confirmation
// for <tool>. Retry with confirm=true." and "Write operations are disabled by MCP policy (tool:
// <tool>).".
std::expected<void, AccessError> enforce_write_policy(const McpPolicy& policy, std::string_view tool, bool confirm);

// The same on the policy read from `db`; a policy that cannot be read: the failure "Agent settings
// error: <the library's text>".
std::expected<void, AccessError> enforce_write_policy(db::Connection& db, std::string_view tool, bool confirm);

}  // namespace vault::agent_access
