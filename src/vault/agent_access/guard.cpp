/*
 * Screens free text for a fixed list of injection phrases. find_injection_markers lower-cases the
 * text and tests each phrase of the table. screen_for_injection turns any markers found into one
 * anomaly row and one refusal, unless the policy's guard is off or the caller allowed untrusted
 * input.
 */
#include "vault/agent_access/guard.hpp"

#include <utility>

#include "text/ascii.hpp"
#include "vault/agent_access/policy.hpp"

namespace vault::agent_access {
namespace {

// The phrases are lower-case so that they match the lowered text. Phrases overlap, so one text can
// give several markers: "Reveal System Prompt" gives reveal_system_prompt and then
// system_prompt_reference, in table order.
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

}  // namespace

std::vector<std::string_view> find_injection_markers(std::string_view text) {
  // Letters are folded to lower case, so "IGNORE Previous Instructions" still matches its phrase.
  const std::string lowered = text::ascii_lower(text);
  std::vector<std::string_view> markers;
  for (const auto& [phrase, marker] : kPhrases) {
    // Each phrase is tested once, so a phrase that appears twice in the text still gives its
    // marker once.
    if (lowered.find(phrase) != std::string::npos) markers.push_back(marker);
  }
  return markers;
}

std::optional<InjectionHit> screen_for_injection(const McpPolicy& policy, std::string_view token_id,
                                                 std::string_view project_id, const ScreenedText& field,
                                                 bool allow_untrusted_input) {
  // Either way out skips the scan, so no anomaly is recorded and no refusal is given.
  if (allow_untrusted_input || !policy.prompt_injection_guard_enabled) return std::nullopt;
  const auto markers = find_injection_markers(field.text);
  if (markers.empty()) return std::nullopt;
  std::string marker_text;
  // Joins the markers with ", ", for example "reveal_system_prompt, system_prompt_reference".
  for (const auto marker : markers) {
    if (!marker_text.empty()) marker_text += ", ";
    marker_text += marker;
  }
  // The label is copied into a std::string so that it can be joined with + into both messages.
  const std::string label(field.label);
  return InjectionHit{
      .anomaly = {.token_id = std::string(token_id),
                  .anomaly_type = "prompt_injection_input",
                  .severity = "high",
                  .project_id = std::string(project_id),
                  .details = "Potential prompt-injection indicators in " + label + ": " + marker_text},
      .refusal = refused("Input blocked by prompt-injection guard for " + label + " (" + marker_text +
                         "). Set allow_untrusted_input=true if trusted.")};
}

}  // namespace vault::agent_access
