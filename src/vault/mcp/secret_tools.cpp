/*
 * Defines the secret, environment and project tool handlers with the router's `(McpHandler&,
 * request)` signature. Every one answers, whatever its arguments, with the JSON-RPC internal error
 * "not available yet".
 */
#include "vault/mcp/secret_tools.hpp"

#include "vault/mcp/state.hpp"

namespace vault::mcp {

namespace {

// The one reply shared by all the handlers below. It uses the internal-error code with a fixed
// message.
ToolOutcome not_available() { return rpc_error(kInternalError, "not available yet"); }

}  // namespace

ToolOutcome secrets_get(McpHandler&, const GetSecretRequest&) { return not_available(); }
ToolOutcome secrets_list(McpHandler&, const ListSecretsRequest&) { return not_available(); }
ToolOutcome secrets_set(McpHandler&, const SetSecretRequest&) { return not_available(); }
ToolOutcome generate_and_store_secret(McpHandler&, const GenerateAndStoreSecretRequest&) { return not_available(); }
ToolOutcome env_inject(McpHandler&, const InjectSecretsRequest&) { return not_available(); }
ToolOutcome env_export(McpHandler&, const ExportSecretsRequest&) { return not_available(); }
ToolOutcome projects_list(McpHandler&, const ListProjectsRequest&) { return not_available(); }
ToolOutcome status(McpHandler&, const StatusRequest&) { return not_available(); }
ToolOutcome detect_project(McpHandler&, const DetectProjectRequest&) { return not_available(); }

}  // namespace vault::mcp
