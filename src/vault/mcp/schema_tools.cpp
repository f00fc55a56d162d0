/*
 * Gives the five schema tools their entry points; each ignores its handler and request and returns
 * the same internal error.
 */
#include "vault/mcp/schema_tools.hpp"

#include "vault/mcp/state.hpp"

namespace vault::mcp {

namespace {

// One shared reply, so every entry point fails in the same way.
ToolOutcome not_available() { return rpc_error(kInternalError, "not available yet"); }

}  // namespace

ToolOutcome schemas_list(McpHandler&, const ListSchemasRequest&) { return not_available(); }
ToolOutcome schemas_get(McpHandler&, const GetSchemaRequest&) { return not_available(); }
ToolOutcome schemas_create(McpHandler&, const CreateSchemaRequest&) { return not_available(); }
ToolOutcome schemas_get_versions(McpHandler&, const GetSchemaVersionsRequest&) { return not_available(); }
ToolOutcome schemas_check_drift(McpHandler&, const CheckDriftRequest&) { return not_available(); }

}  // namespace vault::mcp
