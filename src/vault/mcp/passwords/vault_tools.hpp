#pragma once
// The tool handlers for the password vault. Each runs on a worker thread of the server, once per
// tools/call, with its arguments already read; it returns one reply text or a JSON-RPC error.

#include "vault/mcp/protocol/requests.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

class McpHandler;

ToolOutcome search_vault(McpHandler& handler, const SearchVaultRequest& request);
ToolOutcome list_credentials(McpHandler& handler, const ListCredentialsRequest& request);
ToolOutcome get_credential(McpHandler& handler, const GetCredentialRequest& request);
ToolOutcome generate_password(McpHandler& handler, const GeneratePasswordRequest& request);
ToolOutcome get_totp(McpHandler& handler, const GetTotpRequest& request);

}  // namespace vault::mcp
