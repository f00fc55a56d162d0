/*
 * Each of the five password-vault handlers ignores its server object and request and answers
 * -32603 "not available yet".
 */
#include "vault/mcp/vault_tools.hpp"

#include "vault/mcp/state.hpp"

namespace vault::mcp {

namespace {

// One helper, so all five answer with the same code and text.
ToolOutcome not_available() { return rpc_error(kInternalError, "not available yet"); }

}  // namespace

ToolOutcome search_vault(McpHandler&, const SearchVaultRequest&) { return not_available(); }
ToolOutcome list_credentials(McpHandler&, const ListCredentialsRequest&) { return not_available(); }
ToolOutcome get_credential(McpHandler&, const GetCredentialRequest&) { return not_available(); }
ToolOutcome generate_password(McpHandler&, const GeneratePasswordRequest&) { return not_available(); }
ToolOutcome get_totp(McpHandler&, const GetTotpRequest&) { return not_available(); }

}  // namespace vault::mcp
