/*
 * Constructs McpHandler, moving the finished state into shared const storage and building its tool
 * router.
 */
#include "vault/mcp/frame/state.hpp"

#include "vault/mcp/protocol/router.hpp"

namespace vault::mcp {

McpHandler::McpHandler(McpServerState state)
    : state_(std::make_shared<const McpServerState>(std::move(state))), router_(build_tool_router()) {}

}  // namespace vault::mcp
