#pragma once
// The token gate: the first check of every MCP tool call except `status`. It reads the agent
// settings row, the call's one read of it (settings.hpp), and asks whether the agent token the
// server was started with may use tools at all: the agent switches on, a known unrevoked token
// with an identity, whose expiry has not passed, that holds no restriction this server cannot
// enforce, and whose permission text grants something. It writes nothing.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_access/revocation_memory.hpp"
#include "vault/agent_access/settings.hpp"
#include "vault/agent_access/token_row.hpp"
#include "vault/agent_permissions/permission.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

// The form in which an agent token is looked up: SHA-256 over the whole text, nothing trimmed.
std::string token_hash(std::string_view token);

// The agent token as the checks know it: by its hash alone, computed once when the token is
// given (a server hashes the token it was started with once, not on every call), and what has
// been decided about its revocation. Copies share that memory; a token made anew from its text
// starts with none.
class AgentToken {
 public:
  // Implicit: wherever a check takes the token, its text will do.
  AgentToken(std::string_view text)
      : hash_(token_hash(text)), empty_(text.empty()), revocation_(std::make_shared<RevocationMemory>()) {}
  AgentToken(const char* text) : AgentToken(std::string_view(text)) {}
  AgentToken(const std::string& text) : AgentToken(std::string_view(text)) {}
  const std::string& hash() const { return hash_; }
  // Whether the text was empty (no token configured).
  bool empty() const { return empty_; }
  RevocationMemory& revocation() const { return *revocation_; }

 private:
  std::string hash_;
  bool empty_;
  std::shared_ptr<RevocationMemory> revocation_;
};

// What the gate let through: the token's row as read (its `id` present), the permissions it
// grants, and the settings the call's later steps read (the write policy, the guard, the anomaly
// settings), as the gate read them.
struct GatedToken {
  TokenRow row;
  std::vector<agent_permissions::Permission> permissions;
  AgentSettings settings;
  const std::string& id() const { return *row.id; }
};

// Refusals, in the order checked: the switches' (switches.hpp), "Invalid or expired
// token" (no unrevoked row), "Invalid token" (a row whose id is NULL, empty or not text: nothing
// could be counted, tracked or revoked against it), "Token has expired", "Token restriction
// '<column>' cannot be enforced by this server; remove it in the desktop application to use this
// token", "Token has no valid permissions". Failures: "Agent settings error: ..." (the settings
// row, or a switch in it, cannot be read) and "Database error: ..." with the library's text.
std::expected<GatedToken, AccessError> authenticate_agent_token(db::Connection& db, const AgentToken& token,
                                                                const UnixClock& clock = unix_now);

}  // namespace vault::agent_access
