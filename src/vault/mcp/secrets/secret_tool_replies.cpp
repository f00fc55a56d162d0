/*
 * Builds the plain-text replies of the secret and project tools from keys, counts, project names
 * and gathered status facts. Lists render one line per row and are joined with line feeds.
 * status_report assembles its lines in a fixed order: server, database, vault, token, then policy.
 */
#include "vault/mcp/secrets/secret_tool_replies.hpp"

#include <fmt/format.h>

namespace vault::mcp {
namespace {

// Puts the separator only between items, e.g. {"a","b"} with ", " gives "a, b"; an empty vector
// gives an empty string.
std::string join(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

// Revocation is checked first, so a revoked token with a future expiry still reads REVOKED; a NULL
// revoked counts as not revoked.
std::string token_status_line(const StatusFacts::TokenRow& row, std::int64_t now) {
  if (row.revoked && *row.revoked != 0) return "Token Status: REVOKED";
  if (!row.expires_at) return "Token Status: VALID (no expiry)";
  // An expiry equal to now still counts as valid, with 0 days left.
  if (*row.expires_at >= now) {
    // Unsigned: the difference of two 64-bit values can exceed the signed range.
    const auto left = static_cast<std::uint64_t>(*row.expires_at) - static_cast<std::uint64_t>(now);
    // Whole days, rounded down: 100000 seconds left shows as 1 day.
    return fmt::format("Token Status: VALID ({} days left)", left / 86400);
  }
  return "Token Status: EXPIRED";
}

}  // namespace

std::string secret_injected_reply(std::string_view key) {
  return fmt::format("Secret \"{}\" has been injected to the environment variable. You can now use it in your code.",
                     key);
}

std::string secret_not_found_reply(std::string_view key) {
  return fmt::format("Secret \"{}\" not found in project", key);
}

std::string secrets_list_reply(const SecretListRows& rows) {
  // An empty project gets its own sentence rather than a count of zero.
  if (rows.empty()) return "No secrets found in this project.";
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const auto& [key, type] : rows) {
    // A row with a type renders as "- API_KEY (env_var)", one without as "- API_KEY".
    lines.push_back(type ? fmt::format("- {} ({})", key, *type) : fmt::format("- {}", key));
  }
  return fmt::format("Found {} secrets in project:\n{}", rows.size(), join(lines, "\n"));
}

std::string secret_stored_reply(std::string_view key, UpsertAction action) {
  return fmt::format("Secret \"{}\" has been {} successfully.", key, action_word(action));
}

std::string generated_stored_reply(const GeneratedStore& stored, const std::optional<SigningSecretStore>& signing) {
  std::string text = fmt::format("Secret \"{}\" has been {} using generator \"{}\".\n{}", stored.key,
                                 action_word(stored.action), stored.type, stored.summary);
  if (signing) {
    text += fmt::format("\nJWT signing secret stored in \"{}\" ({}).", signing->key, action_word(signing->action));
  }
  return text;
}

std::string env_inject_reply(std::int32_t injected, const std::vector<std::string>& failed_keys) {
  if (failed_keys.empty()) return fmt::format("Successfully injected {} secrets to environment variables.", injected);
  // Keys that failed to decrypt are listed by name, comma-separated, after the injected count.
  return fmt::format("Injected {} secrets. Failed to decrypt: {}", injected, join(failed_keys, ", "));
}

std::string projects_list_reply(const ProjectRows& projects) {
  if (projects.empty()) return "No accessible projects found for this token.";
  std::vector<std::string> lines;
  lines.reserve(projects.size());
  // Name first, ID in parentheses, in the order the rows were given.
  for (const auto& [id, name] : projects) lines.push_back(fmt::format("- {} (ID: {})", name, id));
  return fmt::format("Available projects ({}):\n{}", projects.size(), join(lines, "\n"));
}

std::string project_detected_reply(std::string_view id, std::string_view name) {
  return fmt::format("Detected project: {} (ID: {})\n\nYou can now use this project ID with other MCP tools.", name, id);
}

std::string no_project_for_path_reply(std::string_view path) {
  return fmt::format(
      "No project found for path: {}\n\n"
      "To associate this directory with a project:\n"
      "1. Open Keldris\n"
      "2. Go to project settings\n"
      "3. Set the 'Root Path' to this directory",
      path);
}

std::string unresolved_path_reply(std::string_view path, std::string_view os_error) {
  return fmt::format("Could not resolve path '{}': {}", path, os_error);
}

std::string status_report(const StatusFacts& facts) {
  std::vector<std::string> lines{"MCP Server: keldris v2.2.0"};
  switch (facts.database) {
    case StatusFacts::Database::NotInitialized: lines.emplace_back("Database: Not initialized"); break;
    case StatusFacts::Database::Connected: lines.emplace_back("Database: Connected"); break;
    case StatusFacts::Database::ConnectionError: lines.emplace_back("Database: Connection error"); break;
  }
  lines.emplace_back(facts.vault_unlocked ? "Vault: Unlocked" : "Vault: Locked (start Keldris app to unlock)");
  // A configured token with no lookup, as happens without a pool, adds no token line at all.
  if (!facts.token_configured) {
    lines.emplace_back("Token: Not configured");
  } else if (facts.token_lookup) {
    // token_lookup holds an optional row; an empty inner value covers not found, a failed query,
    // an unreadable row and a failed connection alike.
    if (const auto& row = *facts.token_lookup) {
      lines.push_back(fmt::format("Token: Found (permissions: {})", row->permissions));
      lines.push_back(token_status_line(*row, facts.now));
    } else {
      lines.emplace_back("Token: Invalid or not found");
    }
  }
  // Policy lines appear only when the facts carry a policy, which status fills in only with a
  // pool.
  if (facts.policy) {
    lines.push_back(fmt::format("Write Policy: {}", facts.policy->write_policy));
    lines.push_back(fmt::format("Destructive Policy: {}", facts.policy->destructive_policy));
    lines.push_back(fmt::format("Prompt Guard: {}", facts.policy->prompt_guard_enabled ? "enabled" : "disabled"));
  }
  return join(lines, "\n");
}

}  // namespace vault::mcp
