/*
 * Runs the access steps the password-vault tools share, in a fixed order: the token gate, then on
 * one borrowed connection the audit row and the password read right, then the rate limit, and only
 * then the tool's work under the read lock. The client name is copied out of the state before the
 * connection is borrowed, and the rate limit runs after the connection is given back.
 */
#include "vault/mcp/vault_tool_frame.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>

#include "vault/agent_access/audit.hpp"
#include "vault/agent_access/rate_limit.hpp"
#include "vault/agent_access/token_gate.hpp"
#include "vault/agent_access/validators.hpp"
#include "vault/agent_permissions/resource_permissions.hpp"
#include "vault/mcp/state.hpp"
#include "vault/mcp/store_statement.hpp"
#include "vault/mcp/tool_frame.hpp"

namespace vault::mcp {
namespace {

using agent_access::RequiredAccess;
using agent_access::ResourceKind;
using agent_permissions::Permission;
using agent_permissions::PermissionResource;

// A row counts only while `revoked` is NULL or 0, so a token revoked after the gate yields no row
// here.
constexpr std::string_view kTokenRights =
    "SELECT permissions, resource_permissions FROM agent_tokens WHERE token_hash = ? AND COALESCE(revoked, 0) = 0";
// As the resource validators say it for a malformed restriction.
constexpr std::string_view kMalformedRestriction = "Access denied for this project/resource";

// NULL, "" and [] restrict nothing.
bool is_unrestricted(std::string_view text) {
  if (text.empty()) return true;
  // Parsed without exceptions: text that is not JSON yields a discarded value, which is no array,
  // so it counts as restricting and is left to the override reader; "[]" is unrestricted, "[1]" is
  // not.
  const auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_array() && value.empty();
}

std::unexpected<RpcError> no_password_read(std::string_view has) {
  return std::unexpected(
      RpcError{kAccessDenied, "Token does not have 'r' permission for passwords (has: '" + std::string(has) + "')"});
}

std::string client_name(const McpHandler& handler) { return handler.read_state()->client_name; }

}  // namespace

std::expected<void, RpcError> require_password_read(db::Connection& db, const agent_access::AgentToken& token,
                                                    const std::vector<Permission>& permissions) {
  // The token is matched by its hash, never by its plain text.
  auto found = first_row(db, kTokenRights, {std::string_view(token.hash())});
  if (!found) return std::unexpected(found.error());
  // The row went between the gate and here (revoked meanwhile): the gate's own answer.
  if (!*found) return std::unexpected(RpcError{kAccessDenied, "Invalid or expired token"});
  std::string has;
  {
    const db::Row row = (**found).row();
    auto text = row.text(0);
    if (!text) return db_failure(text);
    auto overrides_text = row.optional_text(1);
    if (!overrides_text) return db_failure(overrides_text);
    has = std::move(*text);
    // Only a non-empty override is read; a `passwords` entry in it decides alone, and without one
    // the check falls through to the gate's permissions.
    if (*overrides_text && !is_unrestricted(**overrides_text)) {
      auto overrides = agent_permissions::read_resource_permissions(**overrides_text);
      // An override that does not read as resource permissions refuses with the validators'
      // wording.
      if (!overrides) return std::unexpected(RpcError{kAccessDenied, std::string(kMalformedRestriction)});
      if (const auto& passwords = overrides->passwords) {
        if (agent_access::permission_text_grants(*passwords, ResourceKind::Passwords, RequiredAccess::Read)) return {};
        return no_password_read(*passwords);
      }
    }
  }
  // Every access level includes read.
  if (std::ranges::any_of(permissions, [](const Permission& p) { return p.resource == PermissionResource::Passwords; })) {
    return {};
  }
  // No override and no passwords permission: the message quotes the token's own permission text.
  return no_password_read(has);
}

std::expected<void, RpcError> pass_vault_access(const McpHandler& handler, const VaultToolSteps& steps) {
  auto passed = pass_token_gate(handler);
  if (!passed) return std::unexpected(passed.error());
  const std::string client = client_name(handler);  // read before a connection is held
  {
    auto db = borrow_connection(passed->pool);
    if (!db) return std::unexpected(db.error());
    // Every call that passed the gate leaves its audit row, also one the read right refuses.
    agent_access::write_audit_log(**db, steps.tool, steps.resource, client);
    if (steps.needs_password_read) {
      // Checked against the permissions the gate just parsed, never another call's cached list.
      if (auto right = require_password_read(**db, passed->token, passed->permissions->permissions); !right) return right;
    }
  }
  if (steps.rate_limited) {
    // The limiter is keyed by the tool name, so each tool is counted on its own; a refusal here
    // comes after the audit row is written.
    if (auto admitted = agent_access::check_rate_limit(steps.tool); !admitted) {
      return std::unexpected(to_rpc_error(admitted.error()));
    }
  }
  return {};
}

ToolOutcome run_vault_tool(const McpHandler& handler, const VaultToolSteps& steps, const ToolWork& work) {
  if (auto passed = pass_vault_access(handler, steps); !passed) return std::unexpected(std::move(passed.error()));
  // The data key is tested only when the steps ask for it.
  return run_locked_work(handler, steps.needs_data_key, work);
}

}  // namespace vault::mcp
