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

ToolOutcome schemas_list(const ToolCall& call, const ListSchemasRequest& request);
ToolOutcome schemas_get(const ToolCall& call, const GetSchemaRequest& request);
ToolOutcome schemas_create(const ToolCall& call, const CreateSchemaRequest& request);
ToolOutcome schemas_get_versions(const ToolCall& call, const GetSchemaVersionsRequest& request);
ToolOutcome schemas_check_drift(const ToolCall& call, const CheckDriftRequest& request);

// The catalogue entries of these tools (name, description, line of the instructions, input
// schema, route call), under the heading "Schema Tools".
std::span<const ToolGroup> schema_tools();

}  // namespace vault::mcp
