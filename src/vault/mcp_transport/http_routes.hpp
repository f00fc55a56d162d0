#pragma once
// The routes of the HTTP transport on a cpp-httplib server.

#include <httplib.h>

namespace vault::mcp_transport {

// GET /health (and HEAD), POST /mcp and /mcp/v1; 405 with Allow for another method on those
// paths, 404 for every other path, all with empty bodies.
void add_routes(httplib::Server& server);

}  // namespace vault::mcp_transport
