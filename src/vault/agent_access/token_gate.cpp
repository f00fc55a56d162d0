/*
 * Runs the gate's checks in a fixed order, and the first one that fails decides the AccessError.
 * Settings are read before the token row, so agents that are switched off are refused without a
 * token lookup. The row, its parsed permissions and the settings are then moved into the
 * GatedToken that the validators work from.
 */
#include "vault/agent_access/token_gate.hpp"

#include "vault/agent_access/switches.hpp"
#include "vault/crypto/digest.hpp"

namespace vault::agent_access {

std::string token_hash(std::string_view token) { return crypto::sha256_hex(token); }

std::expected<GatedToken, AccessError> authenticate_agent_token(db::Connection& db, const AgentToken& token,
                                                                const UnixClock& clock) {
  auto settings = read_agent_settings(db);
  if (!settings) return std::unexpected(settings_error(settings.error()));
  if (auto off = agent_switches_refusal(*settings)) return std::unexpected(std::move(*off));
  auto found = lookup_token(db, token);
  if (!found) return std::unexpected(internal(db::database_error_text(found.error())));
  // The query succeeded, but an empty optional means no unrevoked row has this hash.
  if (!*found) return std::unexpected(refused("Invalid or expired token"));
  TokenRow& row = **found;
  if (!row.id) return std::unexpected(refused("Invalid token"));
  // The clock is read once, after the row. An expiry equal to that instant still passes.
  if (has_expired(row, clock())) return std::unexpected(refused("Token has expired"));
  if (row.unenforced_restriction) {
    return std::unexpected(refused("Token restriction '" + *row.unenforced_restriction +
                                   "' cannot be enforced by this server; remove it in the desktop application to "
                                   "use this token"));
  }
  auto permissions = agent_permissions::parse_permissions(row.permissions);
  // An empty list comes only from a scoped text, because unscoped text falls back to the default
  // rights.
  if (permissions.empty()) return std::unexpected(refused("Token has no valid permissions"));
  return GatedToken{std::move(row), std::move(permissions), std::move(*settings)};
}

}  // namespace vault::agent_access
