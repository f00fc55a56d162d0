#pragma once
// The server's tools: the router that `keld mcp` serves, filled from the lists of the three tool
// families (secrets, environments and projects; schemas; the password vault). The router keeps
// them by name, so tools/list promises no order. A new tool goes into its family's folder: its record and field table in the family's
// requests header, its handler and catalogue entry in the family's tools file.

#include "vault/mcp/protocol/router.hpp"

namespace vault::mcp {

// A router holding the nineteen tools of the catalogue, for one server object.
ToolRouter build_tool_router();

}  // namespace vault::mcp
