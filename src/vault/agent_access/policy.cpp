#include "vault/agent_access/policy.hpp"

#include <string>

#include "text/ascii.hpp"
#include "text/unicode_properties.hpp"
#include "vault/agent_access/settings.hpp"

namespace vault::agent_access {
namespace {

// A policy column: NULL, no row and no column give `fallback`; a value that is not text, Deny.
std::expected<PolicyMode, db::DbError> read_policy_column(db::Connection& db, std::string_view column,
                                                          PolicyMode fallback) {
  PolicyMode mode = fallback;
  auto found = read_setting(db, column, [&](const db::Row& row) {
    auto text = row.optional_text(0);
    mode = text ? parse_policy_mode(*text, fallback) : PolicyMode::Deny;
  });
  if (!found) return std::unexpected(found.error());
  return mode;
}

}  // namespace

PolicyMode parse_policy_mode(std::optional<std::string_view> text, PolicyMode fallback) {
  if (!text) return fallback;
  const std::string_view trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return fallback;
  const std::string word = text::ascii_lower(trimmed);
  if (word == "allow") return PolicyMode::Allow;
  if (word == "confirm") return PolicyMode::Confirm;
  // "deny", and any word that is none of the three: an unknown policy never lets writes through.
  return PolicyMode::Deny;
}

std::expected<McpPolicy, db::DbError> read_mcp_policy(db::Connection& db) {
  McpPolicy policy;
  auto write = read_policy_column(db, "mcp_write_policy", PolicyMode::Allow);
  if (!write) return std::unexpected(write.error());
  policy.write_policy = *write;
  auto destructive = read_policy_column(db, "mcp_destructive_policy", PolicyMode::Confirm);
  if (!destructive) return std::unexpected(destructive.error());
  policy.destructive_policy = *destructive;
  auto guard = read_setting(db, "mcp_prompt_injection_guard_enabled", [&](const db::Row& row) {
    auto on = row.optional_integer32(0);
    // NULL is on (the column's default); a value of another form is on too.
    policy.prompt_injection_guard_enabled = !on || !*on || **on == 1;
  });
  if (!guard) return std::unexpected(guard.error());
  return policy;
}

std::expected<void, AccessError> enforce_write_policy(db::Connection& db, std::string_view tool, bool confirm) {
  auto policy = read_mcp_policy(db);
  if (!policy) return std::unexpected(settings_error(policy.error()));
  return enforce_write_policy(*policy, tool, confirm);
}

std::expected<void, AccessError> enforce_write_policy(const McpPolicy& policy, std::string_view tool, bool confirm) {
  const std::string denied = "Write operations are disabled by MCP policy (tool: " + std::string(tool) + ").";
  switch (policy.write_policy) {
    case PolicyMode::Allow: return {};
    case PolicyMode::Confirm:
      if (confirm) return {};
      return std::unexpected(
          refused("Write policy requires confirmation for " + std::string(tool) + ". Retry with confirm=true."));
    case PolicyMode::Deny: return std::unexpected(refused(denied));
  }
  return std::unexpected(refused(denied));
}

}  // namespace vault::agent_access
