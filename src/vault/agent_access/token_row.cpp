#include "vault/agent_access/token_row.hpp"

#include <algorithm>

#include "vault/agent_permissions/stored_json.hpp"
#include "vault/agent_access/token_gate.hpp"
#include "vault/db/query.hpp"

namespace vault::agent_access {
namespace {

constexpr std::string_view kLookup =
    "SELECT id, project_id, permissions, expires_at, scope_type, allowed_projects, resource_permissions, "
    "ip_whitelist, secret_key_filter, schema_type_filter FROM agent_tokens WHERE token_hash = ? AND "
    "COALESCE(revoked, 0) = 0";
constexpr int kFirstRestriction = 7;

// A value of any storage class but NULL and a text that restricts nothing is a restriction.
bool holds_restriction(const db::Row& row, int index) {
  auto text = row.optional_text(index);
  if (!text) return true;
  return *text && !restricts_nothing(**text);
}

std::expected<TokenRow, db::DbError> read_row(const db::Row& row) {
  TokenRow out;
  // The id names the token in every row written about it; a row without a usable one is
  // refused rather than read as "".
  if (auto id = row.optional_text(0); id && *id && !(*id)->empty()) out.id = std::move(**id);
  auto project_id = row.text(1);
  if (!project_id) return std::unexpected(project_id.error());
  out.project_id = std::move(*project_id);
  auto permissions = row.text(2);
  if (!permissions) return std::unexpected(permissions.error());
  out.permissions = std::move(*permissions);
  auto expires_at = row.optional_integer(3);
  if (!expires_at) return std::unexpected(expires_at.error());
  out.expires_at = *expires_at;
  for (auto [index, target] : {std::pair{4, &out.scope_type}, std::pair{5, &out.allowed_projects},
                               std::pair{6, &out.resource_permissions}}) {
    auto value = row.optional_text(index);
    if (!value) return std::unexpected(value.error());
    *target = std::move(*value);
  }
  for (int i = 0; i < static_cast<int>(std::size(kUnenforcedRestrictions)); ++i) {
    if (holds_restriction(row, kFirstRestriction + i)) {
      out.unenforced_restriction = kUnenforcedRestrictions[i];
      break;
    }
  }
  read_restrictions(out);
  return out;
}

}  // namespace

void read_restrictions(TokenRow& row) {
  row.allowed = Unrestricted{};
  if (row.allowed_projects && !restricts_nothing(*row.allowed_projects)) {
    row.allowed = Malformed{};
    auto list = agent_permissions::read_stored_json(*row.allowed_projects);
    if (list && list->is_array() && std::ranges::all_of(*list, [](const auto& id) { return id.is_string(); })) {
      row.allowed = list->get<std::vector<std::string>>();
    }
  }
  row.overrides = Unrestricted{};
  if (row.resource_permissions && !restricts_nothing(*row.resource_permissions)) {
    auto overrides = agent_permissions::read_resource_permissions(*row.resource_permissions);
    row.overrides = overrides ? ResourceOverrides(std::move(*overrides)) : ResourceOverrides(Malformed{});
  }
}

bool restricts_nothing(std::string_view text) {
  // JSON's own white space only: any other character (a byte-order mark, a no-break space, a NUL
  // byte) is text this server does not understand, and that restricts. An empty JSON list is
  // '[' and ']' with only that white space around and between them, so no parse is needed.
  const auto blank = [](std::string_view part) {
    return part.find_first_not_of(agent_permissions::kJsonWhiteSpace) == std::string_view::npos;
  };
  const auto open = text.find_first_not_of(agent_permissions::kJsonWhiteSpace);
  if (open == std::string_view::npos) return true;
  const auto close = text.find_last_not_of(agent_permissions::kJsonWhiteSpace);
  return text[open] == '[' && text[close] == ']' && close > open && blank(text.substr(open + 1, close - open - 1));
}

std::expected<std::optional<TokenRow>, db::DbError> lookup_token(db::Connection& db, const AgentToken& token) {
  return db::query_one(db, kLookup, {std::string_view(token.hash())}, read_row);
}

}  // namespace vault::agent_access
