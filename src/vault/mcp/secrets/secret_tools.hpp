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

ToolOutcome secrets_get(const ToolCall& call, const GetSecretRequest& request);
ToolOutcome secrets_list(const ToolCall& call, const ListSecretsRequest& request);
ToolOutcome secrets_set(const ToolCall& call, const SetSecretRequest& request);
ToolOutcome generate_and_store_secret(const ToolCall& call, const GenerateAndStoreSecretRequest& request);
ToolOutcome env_inject(const ToolCall& call, const InjectSecretsRequest& request);
ToolOutcome env_export(const ToolCall& call, const ExportSecretsRequest& request);
ToolOutcome projects_list(const ToolCall& call, const ListProjectsRequest& request);
ToolOutcome status(const ToolCall& call, const StatusRequest& request);
ToolOutcome detect_project(const ToolCall& call, const DetectProjectRequest& request);

// The catalogue entries of these tools (name, description, line of the instructions, input
// schema, route call), grouped under the headings "Project Tools" and "Secret Tools".
std::span<const ToolGroup> secret_tools();

}  // namespace vault::mcp
