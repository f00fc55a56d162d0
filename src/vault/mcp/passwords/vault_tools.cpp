#include "vault/mcp/passwords/vault_tools.hpp"

#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/passwords/vault_store.hpp"

namespace vault::mcp {

ToolOutcome get_totp(McpHandler& handler, const GetTotpRequest& request) {
  return run_vault_tool(handler,
                        {.tool = "get_totp", .resource = request.credential_id, .rate_limited = true, .needs_data_key = true},
                        [&](db::Connection& db, const crypto::DataKey* key) {
                          return totp_for_credential(db, request.credential_id, *key);
                        });
}

ToolOutcome get_credential(McpHandler& handler, const GetCredentialRequest& request) {
  return run_vault_tool(
      handler, {.tool = "get_credential", .resource = request.credential_id, .rate_limited = true, .needs_data_key = true},
      [&](db::Connection& db, const crypto::DataKey* key) { return inject_credential(db, request.credential_id, *key); });
}

ToolOutcome list_credentials(McpHandler& handler, const ListCredentialsRequest& request) {
  return run_vault_tool(handler, {.tool = "list_credentials", .resource = "list"},
                        [&](db::Connection& db, const crypto::DataKey*) {
                          return credential_page(db, request.folder_id, request.limit, request.offset);
                        });
}

ToolOutcome search_vault(McpHandler& handler, const SearchVaultRequest& request) {
  return run_vault_tool(handler, {.tool = "search_vault", .resource = request.query},
                        [&](db::Connection& db, const crypto::DataKey*) {
                          return search_credentials(db, request.query, request.limit);
                        });
}

ToolOutcome generate_password(McpHandler& handler, const GeneratePasswordRequest& request) {
  if (auto passed = pass_vault_checks(handler, {.tool = "generate_password", .resource = "generate",
                                                 .needs_password_read = false});
      !passed) {
    return std::unexpected(passed.error());
  }
  auto reply = generate_password_reply({.length = request.length,
                                        .uppercase = request.uppercase,
                                        .lowercase = request.lowercase,
                                        .numbers = request.numbers,
                                        .symbols = request.symbols});
  if (!reply) return std::unexpected(reply.error());
  return ToolReply{std::move(*reply)};
}

}  // namespace vault::mcp
