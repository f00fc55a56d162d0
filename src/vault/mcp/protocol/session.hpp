#pragma once
// Serving MCP over a line stream: the initialize handshake, then every message after it. Only a
// tool call can wait for the vault, so only tool calls go to the fixed worker pool; every other
// request (ping, initialize, the lists, the refused methods) is answered from fixed data by the
// reader itself, at once, whatever the workers are doing, and notifications need nothing. Each
// reply is written whole as one line, one at a time, by whichever thread has it ready.
//
// Reading stops taking lines while `max_in_flight` tool calls are unanswered, or while they hold
// `max_in_flight_bytes`, so nothing queues without bound; it waits, and goes on once answers free
// room. A single call larger than the byte bound waits until it is the only one, rather than being
// refused. A line longer than `max_line` is answered with -32700 and skipped without ever being
// held whole. Once a large message is answered, its memory goes back to the system.
//
// At the end of input the tasks in flight finish and their replies are written before serving
// returns. When a reply cannot be written (the client closed its end), serving ends: reading
// stops, no task that has not started yet runs, the running ones finish.

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "vault/mcp/protocol/dispatch.hpp"

namespace vault::mcp {

struct LineIo {
  // Reads some bytes into the buffer; 0 at the end of input.
  std::function<std::expected<std::size_t, std::error_code>(std::span<char>)> read;
  // Writes all of `data`; an error means the reader of the replies is gone.
  std::function<std::error_code(std::string_view)> write;
  // Optional: makes a `read` under way return 0 at once, and every later one. Called (from any
  // thread) when a write failed, so that serving need not wait for more input to end.
  std::function<void()> stop_reading;
};

struct SessionLimits {
  std::size_t max_line = 16u * 1024 * 1024;
  std::size_t max_in_flight = 64;                         // tool calls read and not yet answered
  std::size_t max_in_flight_bytes = 64u * 1024 * 1024;    // what those hold, parsed
  std::size_t workers = 16;                               // tool calls that run at once
};

// A message of this many bytes or more is large: once it is answered, the allocator's free memory
// goes back to the system. A process that serves should have blocks this large mapped apart
// (platform::map_large_blocks_apart), so that they go back the moment they are freed.
inline constexpr std::size_t kLargeMessageBytes = 1024 * 1024;

// Answers one client request (the handshake's initialize, and every request after it): its
// result, or the error to reply with. Tool calls run on worker threads, several at once; every
// other method on the reading thread, so those answers must never wait.
using AnswerRequest = std::function<RequestResult(std::string_view method, const nlohmann::json& params)>;

// Why serving ended other than at the end of input.
struct SessionStartFailure {
  std::string text;  // the handshake's failure, or the failure to start the worker threads
};
struct SessionOutputFailure {
  std::error_code error;  // of the first write that failed
};
using SessionError = std::variant<SessionStartFailure, SessionOutputFailure>;

// Success when the input ended after a completed handshake and every reply was written.
std::expected<void, SessionError> serve_session(const AnswerRequest& answer, const LineIo& io,
                                                const SessionLimits& limits = {});

}  // namespace vault::mcp
