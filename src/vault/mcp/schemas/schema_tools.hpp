#pragma once
// The tool handlers for schemas. Each runs on a worker thread of the server, once per
// tools/call, with its arguments already read; it returns one reply text or a JSON-RPC error.

#include "vault/mcp/protocol/requests.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

class McpHandler;

ToolOutcome schemas_list(McpHandler& handler, const ListSchemasRequest& request);
ToolOutcome schemas_get(McpHandler& handler, const GetSchemaRequest& request);
ToolOutcome schemas_create(McpHandler& handler, const CreateSchemaRequest& request);
ToolOutcome schemas_get_versions(McpHandler& handler, const GetSchemaVersionsRequest& request);
ToolOutcome schemas_check_drift(McpHandler& handler, const CheckDriftRequest& request);

}  // namespace vault::mcp
