#include "vault/agent_access/token_row.hpp"

#include "vault/agent_access/token_gate.hpp"

namespace vault::agent_access::detail {
namespace {

std::expected<void, db::DbError> read_column(const db::Row& row, int index, std::string_view name, TokenRow& out) {
  auto assign = [](auto& target, auto value) -> std::expected<void, db::DbError> {
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return {};
  };
  if (name == "id") return assign(out.id, row.optional_text(index));
  if (name == "project_id") return assign(out.project_id, row.text(index));
  if (name == "permissions") return assign(out.permissions, row.text(index));
  if (name == "expires_at") return assign(out.expires_at, row.optional_integer(index));
  if (name == "scope_type") return assign(out.scope_type, row.optional_text(index));
  if (name == "allowed_projects") return assign(out.allowed_projects, row.optional_text(index));
  if (name == "resource_permissions") return assign(out.resource_permissions, row.optional_text(index));
  auto unused = row.optional_text(index);
  if (!unused) return std::unexpected(unused.error());
  return {};
}

}  // namespace

std::expected<std::optional<TokenRow>, db::DbError> lookup_token(db::Connection& db, std::string_view sql,
                                                                 const AgentToken& token) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, std::string_view(token.hash())); !bound) return std::unexpected(bound.error());
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::optional<TokenRow>();
  const db::Row row = statement->row();
  TokenRow out;
  for (int i = 0; i < row.column_count(); ++i) {
    const char* name = sqlite3_column_name(statement->handle(), i);
    if (auto read = read_column(row, i, name ? name : "", out); !read) return std::unexpected(read.error());
  }
  return std::optional<TokenRow>(std::move(out));
}

}  // namespace vault::agent_access::detail
