#include "vault/mcp/protocol/session.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "platform/memory.hpp"
#include "vault/mcp/protocol/jsonrpc.hpp"
#include "vault/mcp/protocol/worker_pool.hpp"

namespace vault::mcp {
namespace {

using nlohmann::json;

// --- reading lines ----------------------------------------------------------------------------

struct EndOfInput {};
struct LineTooLong {};
using NextLine = std::variant<std::string, LineTooLong, EndOfInput>;

// Cuts the input into lines. A line is built in a string of its own as it arrives, so that it
// leaves with all its memory and nothing of it stays behind in a buffer of the reader's.
class LineReader {
 public:
  LineReader(const LineIo& io, std::size_t max_line) : io_(io), max_line_(max_line) {}

  NextLine next() {
    std::string line;
    bool too_long = false;  // then the line's bytes are dropped as they come, up to its end
    for (;;) {
      if (begin_ == end_) {
        if (ended_) break;
        auto got = io_.read(std::span<char>(chunk_.data(), chunk_.size()));
        if (!got || *got == 0) {
          ended_ = true;  // a read error ends the input like its end would
          continue;
        }
        begin_ = 0;
        end_ = *got;
      }
      const char* start = chunk_.data() + begin_;
      const char* stop = chunk_.data() + end_;
      const char* newline = std::find(start, stop, '\n');
      const auto piece = static_cast<std::size_t>(newline - start);
      if (!too_long && line.size() + piece > max_line_) {
        too_long = true;
        line = std::string();
      }
      if (!too_long) line.append(start, piece);
      begin_ += piece;
      if (newline != stop) {
        ++begin_;
        if (too_long) return LineTooLong{};
        return line;
      }
    }
    if (too_long) return LineTooLong{};
    if (line.empty()) return EndOfInput{};
    return line;
  }

 private:
  const LineIo& io_;
  const std::size_t max_line_;
  std::array<char, 64 * 1024> chunk_{};
  std::size_t begin_ = 0;  // chunk_[begin_, end_) is read and not yet taken
  std::size_t end_ = 0;
  bool ended_ = false;
};

// The line limit as the -32700 reply names it: "16 MiB", "64 KiB", "1000 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes != 0 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// A line that carries no message to serve, and the error reply it gets (none for a notification).
struct NoMessage {
  std::optional<std::string> reply;
  std::size_t line_bytes = 0;
};
using NextMessage = std::variant<IncomingMessage, NoMessage, EndOfInput>;

// The next message; blank lines carry none and get no reply. The line's text is gone once it is
// parsed: only the parsed message is held from here on.
NextMessage next_message(LineReader& reader, std::size_t max_line) {
  for (;;) {
    auto next = reader.next();
    if (std::holds_alternative<EndOfInput>(next)) return EndOfInput{};
    if (std::holds_alternative<LineTooLong>(next)) {
      return NoMessage{.reply = error_line(nullptr, RpcError{kParseError, "Parse error: message longer than " + size_text(max_line)}),
                       .line_bytes = max_line};
    }
    const std::string line = std::move(std::get<std::string>(next));
    if (blank(line)) continue;
    auto message = parse_message(line);
    if (message) return std::move(*message);
    NoMessage none{.line_bytes = line.size()};
    if (message.error().answered) none.reply = error_line(message.error().id, message.error().error);
    return none;
  }
}

// --- what may wait, and the writer ---------------------------------------------------------------

// The tool calls read and not yet answered, by count and by the bytes they hold. The reader takes
// room for a call before it hands the call on, and waits while there is none; the call gives its
// room back once answered.
class InFlight {
 public:
  InFlight(std::size_t max_calls, std::size_t max_bytes) : max_calls_(max_calls), max_bytes_(max_bytes) {}

  // Waits for room for a call of `bytes`. A call larger than the whole bound gets room once no
  // other call holds any. False, with nothing taken, once the room was closed.
  bool take(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] {
      return closed_ || (calls_ < max_calls_ && (calls_ == 0 || bytes <= max_bytes_ - std::min(bytes_, max_bytes_)));
    });
    if (closed_) return false;
    ++calls_;
    bytes_ += bytes;
    return true;
  }
  void give_back(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      --calls_;
      bytes_ -= bytes;
    }
    freed_.notify_one();  // only the reader ever waits
  }
  // Lets a reader waiting for room go, and every later one: the output broke.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    freed_.notify_all();
  }

 private:
  const std::size_t max_calls_;
  const std::size_t max_bytes_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t calls_ = 0;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

// Writes each line whole, one at a time, on the thread that has it (the reader its own answers, a
// worker its tool call's), with no thread in between. The first write that fails breaks the output
// for good: later lines are dropped, a reader waiting for room is let go, and reading is asked to
// stop.
class Writer {
 public:
  Writer(const LineIo& io, InFlight& in_flight) : io_(io), in_flight_(in_flight) {}

  // False when the line could not be written, now or because an earlier write failed.
  bool write(std::string_view line) {
    {
      std::lock_guard lock(mutex_);
      if (broken_.load()) return false;
      failure_ = io_.write(line);
      if (!failure_) return true;
      broken_.store(true);
    }
    in_flight_.close();
    if (io_.stop_reading) io_.stop_reading();
    return false;
  }

  bool broken() const { return broken_.load(); }
  // The error of the write that broke the output; call once every line was written.
  std::optional<std::error_code> failure() {
    std::lock_guard lock(mutex_);
    if (!broken_.load()) return std::nullopt;
    return failure_;
  }

 private:
  const LineIo& io_;
  InFlight& in_flight_;
  std::mutex mutex_;
  std::error_code failure_;  // guarded by mutex_
  std::atomic<bool> broken_{false};
};

// --- one request ---------------------------------------------------------------------------------

std::string answer_line(const AnswerRequest& answer, const IncomingMessage& request) {
  try {
    auto result = answer(request.method, request.params);
    if (!result) return error_line(request.id, result.error());
    return result_line(request.id, std::move(*result));
  } catch (const std::exception&) {
    // A failure inside one request is that request's error, never the end of the server.
    return error_line(request.id, RpcError{kInternalError, "Internal error"});
  }
}

// Only a tool call may wait (for the vault); every other method is answered from fixed data.
bool may_wait(const IncomingMessage& request) { return request.method == "tools/call"; }

// Once a large message and everything built from it are gone, the memory they took goes back to
// the system rather than staying in the allocator's pools.
void forget(std::size_t bytes) {
  if (bytes >= kLargeMessageBytes) platform::release_free_memory();
}

// --- the handshake -------------------------------------------------------------------------------

std::expected<void, SessionError> handshake(const AnswerRequest& answer, LineReader& reader, Writer& writer,
                                            std::size_t max_line) {
  const auto failed = [](const char* text) { return std::unexpected<SessionError>(SessionStartFailure{text}); };
  const auto output_failed = [&] {
    return std::unexpected<SessionError>(SessionOutputFailure{writer.failure().value_or(std::error_code())});
  };
  // The first message must be the initialize request. A line that is no message is answered
  // with its error, as it would be later, before the start fails.
  auto first = next_message(reader, max_line);
  if (std::holds_alternative<EndOfInput>(first)) return failed("connection closed before the initialize request");
  if (const auto* none = std::get_if<NoMessage>(&first); none && none->reply && !writer.write(*none->reply)) {
    return output_failed();
  }
  const auto* initialize = std::get_if<IncomingMessage>(&first);
  if (!initialize || !initialize->is_request || initialize->method != "initialize") {
    return failed("the first message is not an initialize request");
  }
  // The server's own answer, naming the protocol version both sides speak.
  auto info = answer(initialize->method, initialize->params);
  if (!info) {
    if (!writer.write(error_line(initialize->id, info.error()))) return output_failed();
    return failed("the initialize request was refused");
  }
  (*info)["protocolVersion"] = negotiated_version(initialize->params);
  if (!writer.write(result_line(initialize->id, std::move(*info)))) return output_failed();

  // Then the client confirms with the initialized notification; pings are answered meanwhile.
  for (;;) {
    auto next = next_message(reader, max_line);
    if (std::holds_alternative<EndOfInput>(next)) return failed("connection closed before the initialized notification");
    if (const auto* none = std::get_if<NoMessage>(&next)) {
      if (!none->reply) continue;  // a notification refused: it runs nothing, and needs no reply
      if (!writer.write(*none->reply)) return output_failed();
      return failed("expected the initialized notification");
    }
    const auto& message = std::get<IncomingMessage>(next);
    if (!message.is_request) {
      if (message.method == "notifications/initialized") return {};
      continue;  // other notifications (a cancellation, say) need nothing
    }
    if (message.method != "ping") return failed("expected the initialized notification");
    if (!writer.write(result_line(message.id, nlohmann::ordered_json::object()))) return output_failed();
  }
}

}  // namespace

std::expected<void, SessionError> serve_session(const AnswerRequest& answer, const LineIo& io,
                                                const SessionLimits& limits) {
  LineReader reader(io, limits.max_line);
  InFlight in_flight(limits.max_in_flight, limits.max_in_flight_bytes);
  Writer writer(io, in_flight);
  if (auto shaken = handshake(answer, reader, writer, limits.max_line); !shaken) return shaken;

  WorkerPool workers(limits.workers);
  if (workers.failure()) {
    return std::unexpected<SessionError>(SessionStartFailure{"could not start the worker threads: " + *workers.failure()});
  }

  for (;;) {
    auto next = next_message(reader, limits.max_line);
    if (std::holds_alternative<EndOfInput>(next) || writer.broken()) break;
    if (auto* none = std::get_if<NoMessage>(&next)) {
      if (none->reply) writer.write(*none->reply);
      forget(none->line_bytes);
      continue;
    }
    auto message = std::move(std::get<IncomingMessage>(next));
    const std::size_t held = message.footprint;
    if (message.is_request && may_wait(message)) {
      if (!in_flight.take(held)) break;
      workers.submit([&answer, &writer, &in_flight, request = std::move(message), held]() mutable {
        // Once no reply can be written, a request that has not started yet is not run at all.
        if (!writer.broken()) writer.write(answer_line(answer, request));
        request = IncomingMessage{};  // gone before its room is given back
        in_flight.give_back(held);
        forget(held);
      });
      continue;
    }
    // Every other request is answered here and now; notifications get no reply.
    if (message.is_request) writer.write(answer_line(answer, message));
    message = IncomingMessage{};
    forget(held);
  }
  workers.finish();
  if (auto failure = writer.failure()) return std::unexpected<SessionError>(SessionOutputFailure{*failure});
  return {};
}

}  // namespace vault::mcp
