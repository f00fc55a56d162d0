#pragma once
// The server's tools: the router that `keld mcp` serves, filled from the groups of the three tool
// families (secrets, environments and projects; schemas; the password vault) and framed by the
// server's own words at the head and foot of its instructions. The router keeps the tools by
// name, so tools/list promises no order; the instructions list them in the families' order. A new
// tool goes into its family's folder alone: its record and field table in the family's requests
// header, its handler and catalogue entry (name, description, line of the instructions) in the
// family's tools file.

#include "vault/mcp/protocol/router.hpp"

namespace vault::mcp {

// A router holding every tool of the three families, for one server object.
ToolRouter build_tool_router();

}  // namespace vault::mcp
