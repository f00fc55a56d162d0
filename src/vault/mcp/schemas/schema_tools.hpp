#pragma once
// The schema tools, whole but for their argument records (schema_requests.hpp): the handlers,
// and the catalogue entries that name and describe them. Each handler runs on a worker thread of
// the server, once per tools/call, with its arguments already read; it returns one reply text or
// a JSON-RPC error.

#include <span>

#include "vault/mcp/schemas/schema_requests.hpp"
#include "vault/mcp/protocol/router.hpp"
#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

class McpHandler;

ToolOutcome schemas_list(McpHandler& handler, const ListSchemasRequest& request);
ToolOutcome schemas_get(McpHandler& handler, const GetSchemaRequest& request);
ToolOutcome schemas_create(McpHandler& handler, const CreateSchemaRequest& request);
ToolOutcome schemas_get_versions(McpHandler& handler, const GetSchemaVersionsRequest& request);
ToolOutcome schemas_check_drift(McpHandler& handler, const CheckDriftRequest& request);

// The catalogue entries of these tools (name, description, input schema, route call).
std::span<const ToolEntry> schema_tools();

}  // namespace vault::mcp
