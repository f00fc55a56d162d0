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

ToolOutcome search_vault(const ToolCall& call, const SearchVaultRequest& request);
ToolOutcome list_credentials(const ToolCall& call, const ListCredentialsRequest& request);
ToolOutcome get_credential(const ToolCall& call, const GetCredentialRequest& request);
ToolOutcome generate_password(const ToolCall& call, const GeneratePasswordRequest& request);
ToolOutcome get_totp(const ToolCall& call, const GetTotpRequest& request);

// The catalogue entries of these tools (name, description, line of the instructions, input
// schema, route call), under the heading "Password Vault Tools".
std::span<const ToolGroup> vault_tools();

}  // namespace vault::mcp
