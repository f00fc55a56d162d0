/*
 * Connects the five password-vault tools to the shared tool frame and publishes them as one group.
 * Each tool makes a ToolFrame with vault_frame and gives run_tool two lambdas. The database step
 * runs one vault_store read on the call's connection, and the reply step receives that read's
 * result and the data key pointer. generate_password passes no_vault_work as its database step and
 * builds its reply from the request alone. The lambdas capture the call and the request by
 * reference, so run_tool must use them before the tool function returns.
 */
#include "vault/mcp/passwords/vault_tools.hpp"

#include "vault/mcp/frame/access_frame.hpp"
#include "vault/mcp/frame/state.hpp"
#include "vault/mcp/passwords/vault_store.hpp"

namespace vault::mcp {
namespace {

// The steps of a password-vault tool: the gate, the audit row (the tool's name its action), the
// read right on passwords unless the tool reads no entry, the rate limit for the tools that
// reveal a secret.
ToolFrame vault_frame(const ToolCall& call, std::string_view resource, bool reveals_secret,
                      bool reads_entries = true) {
  // needs_data_key follows reveals_secret, so only get_totp and get_credential ask for the data
  // key; the client name comes from the handler's shared state.
  return ToolFrame{.access = {.target = agent_access::PasswordVault{.tool = call.tool,
                                                                    .resource = resource,
                                                                    .client_name = call.handler.state().client_name,
                                                                    .needs_password_read = reads_entries,
                                                                    .rate_limited = reveals_secret}},
                   .needs_data_key = reveals_secret};
}

}  // namespace

ToolOutcome get_totp(const ToolCall& call, const GetTotpRequest& request) {
  // The credential id is both the resource of the access check and the key of the lookup; the read
  // step leaves the granted access unused.
  return run_tool(
      call.handler, vault_frame(call, request.credential_id, true),
      [&](db::Connection& db, agent_access::GrantedAccess&) { return read_credential_seed(db, request.credential_id); },
      [&](const std::optional<StoredCredential>& entry, const crypto::DataKey* key) {
        // The key is dereferenced without a test: this tool's frame sets needs_data_key, and the
        // reply step relies on run_tool passing the key in that case.
        return totp_reply(entry, request.credential_id, *key);
      });
}

ToolOutcome get_credential(const ToolCall& call, const GetCredentialRequest& request) {
  return run_tool(
      call.handler, vault_frame(call, request.credential_id, true),
      [&](db::Connection& db, agent_access::GrantedAccess&) { return read_credential(db, request.credential_id); },
      [&](const std::optional<StoredCredential>& entry, const crypto::DataKey* key) {
        // The database step returns the entry still encrypted; decryption and the environment
        // change happen here, in the reply step.
        return credential_reply(entry, request.credential_id, *key);
      });
}

ToolOutcome list_credentials(const ToolCall& call, const ListCredentialsRequest& request) {
  return run_tool(
      call.handler, vault_frame(call, "list", false),
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return read_credential_page(db, request.folder_id, request.limit, request.offset);
      },
      [&](const std::vector<CredentialRow>& rows, const crypto::DataKey*) -> WorkResult {
        // An empty page gives the "No credentials found." text, not an error.
        return credential_page_reply(rows, request.offset);
      });
}

ToolOutcome search_vault(const ToolCall& call, const SearchVaultRequest& request) {
  return run_tool(
      call.handler, vault_frame(call, request.query, false),
      [&](db::Connection& db, agent_access::GrantedAccess&) {
        return read_credential_matches(db, request.query, request.limit);
      },
      [&](const std::vector<CredentialRow>& rows, const crypto::DataKey*) -> WorkResult {
        return search_reply(rows, request.query);
      });
}

ToolOutcome generate_password(const ToolCall& call, const GeneratePasswordRequest& request) {
  // Generated once the call has been granted and its audit row committed.
  return run_tool(call.handler, vault_frame(call, "generate", false, false), no_vault_work,
                  [&](std::monostate, const crypto::DataKey*) {
                    // The request's fields are copied one for one, and the default system random
                    // source is used.
                    return generate_password_reply({.length = request.length,
                                                    .uppercase = request.uppercase,
                                                    .lowercase = request.lowercase,
                                                    .numbers = request.numbers,
                                                    .symbols = request.symbols});
                  });
}

namespace {

// The family's tools, under their heading of the server's instructions.
constexpr ToolEntry kVaultTools[] = {
    tool<SearchVaultRequest, search_vault>({
        .name = "search_vault",
        .description = "Search the password vault for credentials matching a query. Returns metadata only (name, "
                       "URL, username), never passwords. Use get_credential to retrieve a specific credential.",
        .summary = "Search credentials by name, URL, or username",
    }),
    tool<ListCredentialsRequest, list_credentials>({
        .name = "list_credentials",
        .description = "List credentials in the vault. Returns names, URLs, and usernames only - never passwords. "
                       "Use get_credential to retrieve a specific entry.",
        .summary = "List credentials (metadata only, no passwords)",
    }),
    tool<GetCredentialRequest, get_credential>({
        .name = "get_credential",
        .description = "Get a credential's username and password by ID. SECURITY: This returns sensitive data. All "
                       "accesses are logged to the audit trail. Requires vault-read permission.",
        .summary = "Get a specific credential (username + password)",
    }),
    tool<GeneratePasswordRequest, generate_password>({
        .name = "generate_password",
        .description = "Generate a cryptographically secure random password. The generated password is returned "
                       "directly - use it immediately for account creation or rotation.",
        .summary = "Generate a cryptographically secure password",
    }),
    tool<GetTotpRequest, get_totp>({
        .name = "get_totp",
        .description = "Get the current TOTP (Time-based One-Time Password) code for a credential. Returns the "
                       "6-digit code and seconds remaining. Requires vault-read permission.",
        .summary = "Get current TOTP code for a credential",
    }),
};

// A single group, which vault_tools hands out as a span.
constexpr ToolGroup kGroups[] = {{"Password Vault Tools", kVaultTools}};

}  // namespace

// The span views static constant arrays, so it stays valid for the whole run.
std::span<const ToolGroup> vault_tools() { return kGroups; }

}  // namespace vault::mcp
