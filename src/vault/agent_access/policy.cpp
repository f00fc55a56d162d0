#include "vault/agent_access/policy.hpp"

#include <string>

#include "text/ascii.hpp"
#include "text/unicode_properties.hpp"
#include "vault/agent_access/settings.hpp"

namespace vault::agent_access {
namespace {

// A policy column: NULL, no row and no column give `fallback`; a value that is not text, Deny.
PolicyMode policy_column(const db::Row* row, std::string_view column, PolicyMode fallback) {
  if (!row || !row->has_column(column)) return fallback;
  auto text = row->optional_text(column);
  return text ? parse_policy_mode(*text, fallback) : PolicyMode::Deny;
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

McpPolicy mcp_policy_from_row(const db::Row* row) {
  McpPolicy policy{.write_policy = policy_column(row, "mcp_write_policy", PolicyMode::Allow),
                   .destructive_policy = policy_column(row, "mcp_destructive_policy", PolicyMode::Confirm)};
  constexpr std::string_view guard = "mcp_prompt_injection_guard_enabled";
  if (row && row->has_column(guard)) {
    auto on = row->optional_integer32(guard);
    // NULL is on (the column's default); a value of another form is on too.
    policy.prompt_injection_guard_enabled = !on || !*on || **on == 1;
  }
  return policy;
}

std::expected<McpPolicy, db::DbError> read_mcp_policy(db::Connection& db) {
  auto settings = read_agent_settings(db);
  if (!settings) return std::unexpected(settings.error());
  return settings->policy;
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
