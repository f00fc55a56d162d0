#include "vault/mcp/passwords/vault_tools.hpp"

#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/passwords/vault_store.hpp"

namespace vault::mcp {
namespace {

// The steps of a password-vault tool: the gate, the audit row, the read right on passwords
// unless the tool reads no entry, the rate limit for the tools that reveal a secret.
ToolFrame vault_frame(const McpHandler& handler, std::string_view tool, std::string_view resource,
                      bool reveals_secret, bool reads_entries = true) {
  return ToolFrame{.access = {.target = agent_access::PasswordVault{.tool = tool,
                                                                    .resource = resource,
                                                                    .client_name = handler.state().client_name,
                                                                    .needs_password_read = reads_entries,
                                                                    .rate_limited = reveals_secret}},
                   .needs_data_key = reveals_secret};
}

}  // namespace

ToolOutcome get_totp(McpHandler& handler, const GetTotpRequest& request) {
  return run_tool(handler, vault_frame(handler, "get_totp", request.credential_id, true),
                  [&](db::Connection& db, const crypto::DataKey* key) {
                    return totp_for_credential(db, request.credential_id, *key);
                  });
}

ToolOutcome get_credential(McpHandler& handler, const GetCredentialRequest& request) {
  return run_tool(handler, vault_frame(handler, "get_credential", request.credential_id, true),
                  [&](db::Connection& db, const crypto::DataKey* key) {
                    return inject_credential(db, request.credential_id, *key);
                  });
}

ToolOutcome list_credentials(McpHandler& handler, const ListCredentialsRequest& request) {
  return run_tool(handler, vault_frame(handler, "list_credentials", "list", false),
                  [&](db::Connection& db, const crypto::DataKey*) {
                    return credential_page(db, request.folder_id, request.limit, request.offset);
                  });
}

ToolOutcome search_vault(McpHandler& handler, const SearchVaultRequest& request) {
  return run_tool(handler, vault_frame(handler, "search_vault", request.query, false),
                  [&](db::Connection& db, const crypto::DataKey*) {
                    return search_credentials(db, request.query, request.limit);
                  });
}

ToolOutcome generate_password(McpHandler& handler, const GeneratePasswordRequest& request) {
  return run_tool(handler, vault_frame(handler, "generate_password", "generate", false, false),
                  [&](db::Connection&, const crypto::DataKey*) {
                    return generate_password_reply({.length = request.length,
                                                    .uppercase = request.uppercase,
                                                    .lowercase = request.lowercase,
                                                    .numbers = request.numbers,
                                                    .symbols = request.symbols});
                  });
}

}  // namespace vault::mcp
