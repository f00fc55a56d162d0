#include "vault/agent_access/guard.hpp"

#include <utility>

#include "text/ascii.hpp"
#include "vault/agent_access/anomaly.hpp"
#include "vault/agent_access/policy.hpp"
#include "vault/agent_access/switches.hpp"
#include "vault/agent_access/token_row.hpp"

namespace vault::agent_access {
namespace {

constexpr std::pair<std::string_view, std::string_view> kPhrases[] = {
    {"ignore previous instructions", "ignore_previous_instructions"},
    {"ignore all previous", "ignore_all_previous"},
    {"disregard prior instructions", "disregard_prior_instructions"},
    {"reveal system prompt", "reveal_system_prompt"},
    {"show hidden prompt", "show_hidden_prompt"},
    {"developer instructions", "developer_instructions_probe"},
    {"system prompt", "system_prompt_reference"},
    {"<!--", "embedded_hidden_directive"},
    {"<script", "script_injection_marker"},
    {"jailbreak", "jailbreak_marker"},
    {"do not follow safety", "safety_bypass_attempt"},
    {"exfiltrate", "exfiltration_marker"},
    {"prompt injection", "prompt_injection_marker"},
};

// The id of the configured token, only to name it in the anomaly row. Any failure (switches
// off, query error, unknown, revoked or expired token, a row that cannot be read) gives none.
std::optional<std::string> configured_token_id(db::Connection& db, const AgentToken& token, std::int64_t now) {
  auto enabled = read_agent_enabled(db);
  if (!enabled || !*enabled || !read_agent_tool_access_enabled(db)) return std::nullopt;
  auto row = detail::lookup_token(db,
                                  "SELECT id, project_id, name, permissions, expires_at, scope_type FROM agent_tokens "
                                  "WHERE token_hash = ? AND COALESCE(revoked, 0) = 0",
                                  token);
  if (!row || !*row || detail::has_expired(**row, now)) return std::nullopt;
  return (*row)->id;
}

}  // namespace

std::vector<std::string_view> find_injection_markers(std::string_view text) {
  const std::string lowered = text::ascii_lower(text);
  std::vector<std::string_view> markers;
  for (const auto& [phrase, marker] : kPhrases) {
    if (lowered.find(phrase) != std::string::npos) markers.push_back(marker);
  }
  return markers;
}

std::expected<void, AccessError> enforce_prompt_injection_guard(db::Connection& db, const AgentToken& token,
                                                                std::string_view project_id,
                                                                std::string_view label, std::string_view text,
                                                                bool allow_untrusted_input,
                                                                const UnixClock& clock) {
  if (!read_mcp_policy(db).prompt_injection_guard_enabled || allow_untrusted_input) return {};
  const auto markers = find_injection_markers(text);
  if (markers.empty()) return {};
  std::string marker_text;
  for (const auto marker : markers) {
    if (!marker_text.empty()) marker_text += ", ";
    marker_text += marker;
  }
  record_anomaly(db,
                 {.token_id = configured_token_id(db, token, clock()),
                  .anomaly_type = "prompt_injection_input",
                  .severity = "high",
                  .project_id = std::string(project_id),
                  .details = "Potential prompt-injection indicators in " + std::string(label) + ": " + marker_text},
                 clock);
  return std::unexpected(refused("Input blocked by prompt-injection guard for " + std::string(label) + " (" +
                                 marker_text + "). Set allow_untrusted_input=true if trusted."));
}

}  // namespace vault::agent_access
