#pragma once
// The answers of the server to client requests, by method, and the server information that
// answers initialize. Every failure is an RpcError that the session writes as the request's
// JSON-RPC error.

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/mcp/protocol/rpc.hpp"

namespace vault::mcp {

class McpHandler;
class ToolRouter;

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kServerName = "keldris";

using RequestResult = std::expected<nlohmann::ordered_json, RpcError>;

// One client request: the handshake's initialize, and every request after it. `params` is the
// request's "params" (an object, or null when absent). tools/list lists the router's tools; tools/call runs one of them on
// `handler`, the server object the router was built for.
RequestResult handle_client_request(const ToolRouter& tools, McpHandler& handler, std::string_view method,
                                    const nlohmann::json& params);

// The initialize result with the server's own protocol version and the instructions of `tools`.
nlohmann::ordered_json get_server_info(const ToolRouter& tools);

// The protocol version the handshake answers: the client's when it sorts before ours, else ours.
std::string negotiated_version(const nlohmann::json& initialize_params);

}  // namespace vault::mcp
