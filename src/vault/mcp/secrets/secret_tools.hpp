#pragma once
// The tools of secrets, environments and projects, whole but for their argument records
// (secret_requests.hpp): the handlers, and the catalogue entries that name and describe them.
// Each handler runs on a worker thread of the server, once per tools/call, with its arguments
// already read; it returns one reply text or a JSON-RPC error.

#include <span>

#include "vault/mcp/secrets/secret_requests.hpp"
#include "vault/mcp/protocol/router.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

class McpHandler;

ToolOutcome secrets_get(McpHandler& handler, const GetSecretRequest& request);
ToolOutcome secrets_list(McpHandler& handler, const ListSecretsRequest& request);
ToolOutcome secrets_set(McpHandler& handler, const SetSecretRequest& request);
ToolOutcome generate_and_store_secret(McpHandler& handler, const GenerateAndStoreSecretRequest& request);
ToolOutcome env_inject(McpHandler& handler, const InjectSecretsRequest& request);
ToolOutcome env_export(McpHandler& handler, const ExportSecretsRequest& request);
ToolOutcome projects_list(McpHandler& handler, const ListProjectsRequest& request);
ToolOutcome status(McpHandler& handler, const StatusRequest& request);
ToolOutcome detect_project(McpHandler& handler, const DetectProjectRequest& request);

// The catalogue entries of these tools (name, description, input schema, route call).
std::span<const ToolEntry> secret_tools();

}  // namespace vault::mcp
