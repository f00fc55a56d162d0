#include "vault/agent_access/policy.hpp"

#include <string>

#include "text/ascii.hpp"
#include "text/unicode_properties.hpp"
#include "vault/db/query.hpp"

namespace vault::agent_access {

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

McpPolicy read_mcp_policy(db::Connection& db) {
  McpPolicy policy;
  // Settings that cannot be read never let writes through: only a vault without the settings row,
  // or one older than these columns, gets the defaults.
  const McpPolicy unreadable{.write_policy = PolicyMode::Deny, .destructive_policy = PolicyMode::Deny};
  auto statement = db.prepare(
      "SELECT COALESCE(mcp_write_policy, 'allow') as mcp_write_policy, "
      "COALESCE(mcp_destructive_policy, 'confirm') as mcp_destructive_policy, "
      "COALESCE(mcp_prompt_injection_guard_enabled, 1) as mcp_prompt_injection_guard_enabled "
      "FROM agent_settings WHERE id = 1");
  if (!statement) return statement.error().message.starts_with("no such column") ? policy : unreadable;
  auto has_row = statement->step();
  if (!has_row) return unreadable;
  if (!*has_row) return policy;
  const db::Row row = statement->row();
  // Each column on its own. A policy stored as something other than text (a number, a blob) is
  // no word we know, and reads as Deny like an unknown word; an unreadable guard switch is on.
  auto write = row.text(0);
  policy.write_policy = write ? parse_policy_mode(*write, PolicyMode::Allow) : PolicyMode::Deny;
  auto destructive = row.text(1);
  policy.destructive_policy = destructive ? parse_policy_mode(*destructive, PolicyMode::Confirm) : PolicyMode::Deny;
  if (auto guard = row.integer32(2)) policy.prompt_injection_guard_enabled = *guard == 1;
  return policy;
}

std::expected<void, AccessError> enforce_write_policy(db::Connection& db, std::string_view tool, bool confirm) {
  switch (read_mcp_policy(db).write_policy) {
    case PolicyMode::Allow: return {};
    case PolicyMode::Confirm:
      if (confirm) return {};
      return std::unexpected(
          refused("Write policy requires confirmation for " + std::string(tool) + ". Retry with confirm=true."));
    case PolicyMode::Deny:
      return std::unexpected(refused("Write operations are disabled by MCP policy (tool: " + std::string(tool) + ")."));
  }
  return std::unexpected(refused("Write operations are disabled by MCP policy (tool: " + std::string(tool) + ")."));
}

}  // namespace vault::agent_access
