#include "vault/agent_access/token_gate.hpp"

#include "text/encoding.hpp"
#include "vault/agent_access/switches.hpp"
#include "vault/agent_access/token_row.hpp"
#include "vault/crypto/digest.hpp"

namespace vault::agent_access {

std::string digest_to_hex(std::span<const std::uint8_t, 32> digest) { return text::hex_encode(digest); }

std::string token_hash(std::string_view token) { return crypto::sha256_hex(token); }

namespace detail {

std::expected<GatedRow, AccessError> pass_gate(db::Connection& db, const AgentToken& token, std::string_view sql,
                                               const UnixClock& clock) {
  auto enabled = read_agent_enabled(db);
  if (!enabled) return std::unexpected(internal("Agent settings error: " + enabled.error().message));
  if (!*enabled) return std::unexpected(refused("Agent bridge is disabled in settings"));
  if (!read_agent_tool_access_enabled(db)) {
    return std::unexpected(refused("Agentic tool access is disabled in settings"));
  }
  if (!read_mcp_enabled(db)) return std::unexpected(refused("MCP server is disabled in settings"));

  auto row = lookup_token(db, sql, token);
  if (!row) return std::unexpected(internal("Database error: " + row.error().message));
  if (!*row) return std::unexpected(refused("Invalid or expired token"));
  if (has_expired(**row, clock())) return std::unexpected(refused("Token has expired"));

  auto permissions = agent_permissions::parse_permissions((*row)->permissions);
  if (permissions.empty()) return std::unexpected(refused("Token has no valid permissions"));
  return GatedRow{std::move(permissions), std::move(**row)};
}

}  // namespace detail

std::expected<std::vector<agent_permissions::Permission>, AccessError> authenticate_agent_token(
    db::Connection& db, const AgentToken& token, const UnixClock& clock) {
  auto passed = detail::pass_gate(
      db, token, "SELECT id, permissions, expires_at FROM agent_tokens WHERE token_hash = ? AND COALESCE(revoked, 0) = 0",
      clock);
  if (!passed) return std::unexpected(passed.error());
  return std::move(passed->permissions);
}

}  // namespace vault::agent_access
