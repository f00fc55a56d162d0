#pragma once
// The agent_tokens row of the configured token, as the checks look it up: by the hash of the
// whole token text, unrevoked rows only, the first row the database returns.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agent_access/token_gate.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access::detail {

struct TokenRow {
  std::optional<std::string> id;  // NULL: the row has no id; nothing is written keyed by it
  std::string project_id;         // NULL reads as ""
  std::string permissions;        // NULL reads as ""
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> scope_type;
  std::optional<std::string> allowed_projects;
  std::optional<std::string> resource_permissions;
};

// `sql` selects some of the columns above (and maybe others, which are only type-checked as
// optional text) with the hash as its one parameter. A column of the wrong storage class is an
// error, like a failed query. Nothing when no row matches.
std::expected<std::optional<TokenRow>, db::DbError> lookup_token(db::Connection& db, std::string_view sql,
                                                                 const AgentToken& token);

// A present expiry before `now`; equal to now still passes.
inline bool has_expired(const TokenRow& row, std::int64_t now) { return row.expires_at && *row.expires_at < now; }

// The token gate (see authenticate_agent_token) on the row `sql` finds, which selects at least
// id, permissions and expires_at: the row and the permissions it grants.
struct GatedRow {
  std::vector<agent_permissions::Permission> permissions;
  TokenRow row;
};
std::expected<GatedRow, AccessError> pass_gate(db::Connection& db, const AgentToken& token, std::string_view sql,
                                               const UnixClock& clock);

}  // namespace vault::agent_access::detail
