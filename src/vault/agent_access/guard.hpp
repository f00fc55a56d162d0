#pragma once
// The prompt-injection guard: screens free text that a tool is about to store or compare for
// phrases typical of attempts to steer an AI agent. A hit records a "prompt_injection_input"
// anomaly against the token and refuses the call. A plain phrase screen; it changes no text.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/token_gate.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

// The markers of the phrases found in `text` (ASCII lower-cased, exact byte sequences), in the
// order of the phrase table, each once.
std::vector<std::string_view> find_injection_markers(std::string_view text);

// Runs when the policy's guard switch is on and `allow_untrusted_input` is false. On a hit:
// -32001 "Input blocked by prompt-injection guard for <label> (<markers>). Set
// allow_untrusted_input=true if trusted.", after recording the anomaly as far as possible (its
// token id is absent when the token cannot be looked up).
std::expected<void, AccessError> enforce_prompt_injection_guard(db::Connection& db, const AgentToken& token,
                                                                std::string_view project_id,
                                                                std::string_view label, std::string_view text,
                                                                bool allow_untrusted_input,
                                                                const UnixClock& clock = unix_now);

}  // namespace vault::agent_access
