#pragma once
// Naming the MCP client from the marks its host leaves in the environment.

#include <optional>
#include <string>

namespace vault::mcp_transport {

// The client name of the first rule that matches, or nothing. A variable counts when it is set
// to valid UTF-8 (any value, the empty one included).
std::optional<std::string> detect_client();

}  // namespace vault::mcp_transport
