#pragma once
// Serving MCP over a line stream: the initialize handshake, then every request as a task of a
// fixed worker pool, each reply written whole as one line, one at a time, by the worker as soon as it is
// ready. Reading stops taking lines while `max_in_flight` replies are pending, so nothing queues
// without bound; a line longer than `max_line` is answered with -32700 and skipped without ever
// being held whole. At the end of input the tasks in flight finish and their replies are written
// before serving returns.

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vault::mcp {

class McpHandler;

struct LineIo {
  // Reads some bytes into the buffer; 0 at the end of input.
  std::function<std::expected<std::size_t, std::error_code>(std::span<char>)> read;
  // Writes all of `data`; an error means the reader of the replies is gone.
  std::function<std::error_code(std::string_view)> write;
};

struct SessionLimits {
  std::size_t max_line = 16u * 1024 * 1024;
  std::size_t max_in_flight = 64;
  std::size_t workers = 16;
};

// Success when the input ended after a completed handshake; otherwise the handshake's failure
// text (or the failure to start the worker threads).
std::expected<void, std::string> serve_session(McpHandler& handler, const LineIo& io, const SessionLimits& limits = {});

}  // namespace vault::mcp
