#pragma once
// The password-vault tools, whole but for their argument records (vault_requests.hpp): the
// handlers, and the catalogue entries that name and describe them. Each handler runs on a worker
// thread of the server, once per tools/call, with its arguments already read; it returns one
// reply text or a JSON-RPC error.

#include <span>

#include "vault/mcp/passwords/vault_requests.hpp"
#include "vault/mcp/protocol/router.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

class McpHandler;

ToolOutcome search_vault(McpHandler& handler, const SearchVaultRequest& request);
ToolOutcome list_credentials(McpHandler& handler, const ListCredentialsRequest& request);
ToolOutcome get_credential(McpHandler& handler, const GetCredentialRequest& request);
ToolOutcome generate_password(McpHandler& handler, const GeneratePasswordRequest& request);
ToolOutcome get_totp(McpHandler& handler, const GetTotpRequest& request);

// The catalogue entries of these tools (name, description, input schema, route call).
std::span<const ToolEntry> vault_tools();

}  // namespace vault::mcp
