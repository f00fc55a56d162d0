#pragma once
// The token gate: the first check of every MCP tool call except `status`. It asks whether the
// agent token the server was started with may use tools at all: the agent switches on, a known
// unrevoked token whose expiry has not passed, and a permission text that grants something.
// It writes nothing to the database.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_permissions/permission.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

// The 32 bytes as 64 lower-case hexadecimal digits, high digit first.
std::string digest_to_hex(std::span<const std::uint8_t, 32> digest);

// The form in which an agent token is looked up: SHA-256 over the whole text, nothing trimmed.
std::string token_hash(std::string_view token);

// The agent token as the checks know it: by its hash alone, computed once when the token is
// given (a server hashes the token it was started with once, not on every call).
class AgentToken {
 public:
  // Implicit: wherever a check takes the token, its text will do.
  AgentToken(std::string_view text) : hash_(token_hash(text)), empty_(text.empty()) {}
  AgentToken(const char* text) : AgentToken(std::string_view(text)) {}
  AgentToken(const std::string& text) : AgentToken(std::string_view(text)) {}
  const std::string& hash() const { return hash_; }
  // Whether the text was empty (no token configured).
  bool empty() const { return empty_; }

 private:
  std::string hash_;
  bool empty_;
};

// On success, the token's parsed permissions, for the caller that needs them (the password
// read right). Which resource the tool is about to touch makes no difference here.
// Refusals (-32001): "Agent bridge is disabled in settings", "Agentic tool access is disabled in
// settings", "MCP server is disabled in settings", "Invalid or expired token", "Token has
// expired", "Token has no valid permissions". Failures (-32603): "Agent settings error: ..." and
// "Database error: ..." with the library's text.
std::expected<std::vector<agent_permissions::Permission>, AccessError> authenticate_agent_token(
    db::Connection& db, const AgentToken& token, const UnixClock& clock = unix_now);

}  // namespace vault::agent_access
