#pragma once
// The agent_tokens row of the configured token, as every check reads it: one query with fixed
// columns, by the hash of the whole token text, unrevoked rows only, the first row the database
// returns.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vault/agent_access/access_error.hpp"
#include "vault/agent_permissions/resource_permissions.hpp"
#include "vault/db/connection.hpp"

namespace vault::agent_access {

class AgentToken;

// The columns that restrict a token in ways this server has no means to enforce (the caller's
// address, the keys and the schema types it may see). A token that holds one is refused: a
// restriction the server does not understand must never widen access.
inline constexpr const char* kUnenforcedRestrictions[] = {"ip_whitelist", "secret_key_filter", "schema_type_filter"};

// What a restriction text says once read: it limits nothing (NULL, or a text that restricts
// nothing), it holds this value, or it is malformed (a restriction this server cannot read, which
// grants nothing).
struct Unrestricted {};
struct Malformed {};
using AllowedProjects = std::variant<Unrestricted, std::vector<std::string>, Malformed>;
using ResourceOverrides = std::variant<Unrestricted, agent_permissions::ResourcePermissions, Malformed>;

struct TokenRow {
  std::optional<std::string> id;  // absent: NULL, empty or not text; such a row is refused
  std::string project_id;         // NULL reads as ""
  std::string permissions;        // NULL reads as ""
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> scope_type;
  std::optional<std::string> allowed_projects;
  std::optional<std::string> resource_permissions;
  // The two texts above as read, once, by read_restrictions.
  AllowedProjects allowed;
  ResourceOverrides overrides;
  // The first column of kUnenforcedRestrictions that holds a restriction, if any.
  std::optional<std::string> unenforced_restriction;
};

// Reads `allowed_projects` (a JSON list of texts) and `resource_permissions` into their read
// forms, each text once; lookup_token does this for the row it returns.
void read_restrictions(TokenRow& row);

// A column of one of the readable forms holding another storage class is an error, like a
// failed query. Nothing when no row matches.
std::expected<std::optional<TokenRow>, db::DbError> lookup_token(db::Connection& db, const AgentToken& token);

// A present expiry before `now`; equal to now still passes.
inline bool has_expired(const TokenRow& row, std::int64_t now) { return row.expires_at && *row.expires_at < now; }

// Whether a restriction column's text limits nothing: the empty text, one of JSON's white space
// alone (space, tab, line feed, carriage return), or an empty JSON list with only that white
// space around it. NULL limits nothing too; every other value is a restriction.
bool restricts_nothing(std::string_view text);

}  // namespace vault::agent_access
