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
  return run_tool(
      handler, vault_frame(handler, "get_totp", request.credential_id, true),
      [&](db::Connection& db, agent_access::GrantedAccess&) { return read_credential_seed(db, request.credential_id); },
      [&](const std::optional<StoredCredential>& entry, const crypto::DataKey* key) {
        return totp_reply(entry, request.credential_id, *key);
      });
}

ToolOutcome get_credential(McpHandler& handler, const GetCredentialRequest& request) {
  return run_tool(
      handler, vault_frame(handler, "get_credential", request.credential_id, true),
      [&](db::Connection& db, agent_access::GrantedAccess&) { return read_credential(db, request.credential_id); },
      [&](const std::optional<StoredCredential>& entry, const crypto::DataKey* key) {
        return credential_reply(entry, request.credential_id, *key);
      });
}

ToolOutcome list_credentials(McpHandler& handler, const ListCredentialsRequest& request) {
  return run_tool(
      handler, vault_frame(handler, "list_credentials", "list", false),
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return read_credential_page(db, request.folder_id, request.limit, request.offset);
      },
      [&](const std::vector<CredentialRow>& rows, const crypto::DataKey*) -> WorkResult {
        return credential_page_reply(rows, request.offset);
      });
}

ToolOutcome search_vault(McpHandler& handler, const SearchVaultRequest& request) {
  return run_tool(
      handler, vault_frame(handler, "search_vault", request.query, false),
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return read_credential_matches(db, request.query, request.limit);
      },
      [&](const std::vector<CredentialRow>& rows, const crypto::DataKey*) -> WorkResult {
        return search_reply(rows, request.query);
      });
}

ToolOutcome generate_password(McpHandler& handler, const GeneratePasswordRequest& request) {
  // Generated once the call has been granted and its audit row committed.
  return run_tool(handler, vault_frame(handler, "generate_password", "generate", false, false), no_vault_work,
                  [&](std::monostate, const crypto::DataKey*) {
                    return generate_password_reply({.length = request.length,
                                                    .uppercase = request.uppercase,
                                                    .lowercase = request.lowercase,
                                                    .numbers = request.numbers,
                                                    .symbols = request.symbols});
                  });
}

namespace {

// The family's tools.
constexpr ToolEntry kVaultTools[] = {
    tool<SearchVaultRequest, search_vault>(
        "search_vault",
        "Search the password vault for credentials matching a query. Returns metadata only (name, URL, username), "
        "never passwords. Use get_credential to retrieve a specific credential."),
    tool<GetCredentialRequest, get_credential>(
        "get_credential",
        "Get a credential's username and password by ID. SECURITY: This returns sensitive data. All accesses are "
        "logged to the audit trail. Requires vault-read permission."),
    tool<ListCredentialsRequest, list_credentials>(
        "list_credentials",
        "List credentials in the vault. Returns names, URLs, and usernames only - never passwords. Use "
        "get_credential to retrieve a specific entry."),
    tool<GeneratePasswordRequest, generate_password>(
        "generate_password",
        "Generate a cryptographically secure random password. The generated password is returned directly - use it "
        "immediately for account creation or rotation."),
    tool<GetTotpRequest, get_totp>(
        "get_totp",
        "Get the current TOTP (Time-based One-Time Password) code for a credential. Returns the 6-digit code and "
        "seconds remaining. Requires vault-read permission."),
};

}  // namespace

std::span<const ToolEntry> vault_tools() { return kVaultTools; }

}  // namespace vault::mcp
