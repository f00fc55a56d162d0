#pragma once
// The prompt-injection guard: screens free text that a tool is about to store or compare for
// phrases typical of attempts to steer an AI agent. A hit records a "prompt_injection_input"
// anomaly against the token and refuses the call (access.hpp runs it). A plain phrase screen; it
// changes no text.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/anomaly.hpp"
#include "vault/agent_access/policy.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

// The markers of the phrases found in `text` (ASCII lower-cased, exact byte sequences), in the
// order of the phrase table, each once.
std::vector<std::string_view> find_injection_markers(std::string_view text);

// One free-text field a tool is about to store or compare.
struct ScreenedText {
  std::string_view label;
  std::string_view text;
};

// What a hit of the guard ends in: the anomaly to record against the token, then the refusal.
struct InjectionHit {
  AgentAnomaly anomaly;
  AccessError refusal;  // the refusal "Input blocked by prompt-injection guard for <label> (<markers>). Set
                        // allow_untrusted_input=true if trusted."
};

// Screens `field` when the policy's guard switch is on and `allow_untrusted_input` is false:
// nothing when it passes.
std::optional<InjectionHit> screen_for_injection(const McpPolicy& policy, std::string_view token_id,
                                                 std::string_view project_id, const ScreenedText& field,
                                                 bool allow_untrusted_input);

}  // namespace vault::agent_access
