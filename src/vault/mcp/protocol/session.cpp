#include "vault/mcp/protocol/session.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "vault/mcp/protocol/jsonrpc.hpp"
#include "vault/mcp/protocol/worker_pool.hpp"

namespace vault::mcp {
namespace {

using nlohmann::json;

// --- reading lines ----------------------------------------------------------------------------

struct EndOfInput {};
struct LineTooLong {};
using NextLine = std::variant<std::string, LineTooLong, EndOfInput>;

class LineReader {
 public:
  LineReader(const LineIo& io, std::size_t max_line) : io_(io), max_line_(max_line) {}

  NextLine next() {
    bool discarding = false;  // inside a line that was already too long
    for (;;) {
      const auto newline = buffer_.find('\n', scanned_);
      if (newline != std::string::npos) {
        if (discarding) {
          buffer_.erase(0, newline + 1);
          scanned_ = 0;
          return LineTooLong{};
        }
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        scanned_ = 0;
        if (line.size() > max_line_) return LineTooLong{};
        return line;
      }
      scanned_ = buffer_.size();
      if (buffer_.size() > max_line_) {
        // Never hold an over-long line whole: drop what came so far and skip to its end.
        discarding = true;
        buffer_.clear();
        scanned_ = 0;
      }
      if (ended_) {
        if (discarding) return LineTooLong{};
        if (buffer_.empty()) return EndOfInput{};
        std::string line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return line;
      }
      char chunk[64 * 1024];
      auto got = io_.read(std::span<char>(chunk, sizeof chunk));
      if (!got || *got == 0) {
        ended_ = true;  // a read error ends the input like its end would
        continue;
      }
      buffer_.append(chunk, *got);
    }
  }

 private:
  const LineIo& io_;
  const std::size_t max_line_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
  bool ended_ = false;
};

// The line limit as the -32700 reply names it: "16 MiB", "64 KiB", "1000 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes != 0 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// --- the writer ----------------------------------------------------------------------------------

// Writes each line whole, one at a time, on the thread that posts it (a worker hands its reply
// straight to the output, with no thread in between). Each line holds one of the in-flight slots
// until it is written. The first write that fails breaks the output for good: later lines are
// dropped, a reader waiting for a slot is let go, and reading is asked to stop.
class Writer {
 public:
  Writer(const LineIo& io, std::size_t max_in_flight) : io_(io), free_slots_(max_in_flight) {}

  // Waits for a free slot: the reader calls this before it takes on a message. False, with no
  // slot taken, once the output is broken.
  bool take_slot() {
    std::unique_lock lock(slots_mutex_);
    ++waiting_;
    slot_freed_.wait(lock, [&] { return free_slots_ > 0 || broken_.load(); });
    --waiting_;
    if (broken_.load()) return false;
    --free_slots_;
    return true;
  }
  void give_back_slot() {
    bool wake = false;
    {
      std::lock_guard lock(slots_mutex_);
      ++free_slots_;
      wake = waiting_ > 0;
    }
    if (wake) slot_freed_.notify_one();
  }
  // Writes a line for a slot taken before, then gives the slot back.
  void post(std::string line) {
    bool failed_now = false;
    {
      std::lock_guard lock(write_mutex_);
      if (!broken_.load()) {
        if (auto error = io_.write(line)) {
          failure_ = error;
          broken_.store(true);
          failed_now = true;
        }
      }
    }
    give_back_slot();  // which also wakes a reader waiting for a slot, to see the break
    if (failed_now && io_.stop_reading) io_.stop_reading();
  }

  bool broken() const { return broken_.load(); }
  // The error of the write that broke the output; call once every line was posted.
  std::optional<std::error_code> failure() {
    std::lock_guard lock(write_mutex_);
    if (!broken_.load()) return std::nullopt;
    return failure_;
  }

 private:
  const LineIo& io_;
  std::mutex write_mutex_;
  std::error_code failure_;  // guarded by write_mutex_
  std::atomic<bool> broken_{false};
  std::mutex slots_mutex_;
  std::condition_variable slot_freed_;
  std::size_t free_slots_;
  std::size_t waiting_ = 0;  // the reader, while it waits for a slot
};

// --- one request ---------------------------------------------------------------------------------

std::string answer_line(const AnswerRequest& answer, const IncomingMessage& request) {
  try {
    auto result = answer(request.method, request.params);
    if (!result) return error_line(request.id, result.error());
    return result_line(request.id, *result);
  } catch (const std::exception&) {
    // A failure inside one request is that request's error, never the end of the server.
    return error_line(request.id, RpcError{kInternalError, "Internal error"});
  }
}

// --- the handshake -------------------------------------------------------------------------------

// The next line that is not blank (blank lines carry no message and get no reply).
NextLine next_nonblank(LineReader& reader) {
  for (;;) {
    auto next = reader.next();
    const auto* line = std::get_if<std::string>(&next);
    if (!line || !blank(*line)) return next;
  }
}

// The next message, or nothing when the input ended (`ended`) or the line is no message.
std::optional<IncomingMessage> next_message(LineReader& reader, bool& ended) {
  auto next = next_nonblank(reader);
  ended = std::holds_alternative<EndOfInput>(next);
  const auto* line = std::get_if<std::string>(&next);
  if (!line) return std::nullopt;
  auto message = parse_message(*line);
  if (!message) return std::nullopt;
  return std::move(*message);
}

// Answers a message of the handshake; false when the output broke.
bool reply(Writer& writer, std::string line) {
  if (!writer.take_slot()) return false;
  writer.post(std::move(line));
  return !writer.broken();
}

std::expected<void, SessionError> handshake(LineReader& reader, Writer& writer) {
  const auto failed = [](const char* text) { return std::unexpected<SessionError>(SessionStartFailure{text}); };
  const auto output_failed = [&] {
    return std::unexpected<SessionError>(SessionOutputFailure{writer.failure().value_or(std::error_code())});
  };
  bool ended = false;
  // The first message must be the initialize request.
  auto initialize = next_message(reader, ended);
  if (ended) return failed("connection closed before the initialize request");
  if (!initialize || !initialize->is_request || initialize->method != "initialize") {
    return failed("the first message is not an initialize request");
  }
  auto info = get_server_info();
  info["protocolVersion"] = negotiated_version(initialize->params);
  if (!reply(writer, result_line(initialize->id, info))) return output_failed();

  // Then the client confirms with the initialized notification; pings are answered meanwhile.
  for (;;) {
    auto message = next_message(reader, ended);
    if (ended) return failed("connection closed before the initialized notification");
    if (message && !message->is_request) {
      if (message->method == "notifications/initialized") return {};
      continue;  // other notifications (a cancellation, say) need nothing
    }
    if (!message || message->method != "ping") return failed("expected the initialized notification");
    if (!reply(writer, result_line(message->id, nlohmann::ordered_json::object()))) return output_failed();
  }
}


}  // namespace

std::expected<void, SessionError> serve_session(const AnswerRequest& answer, const LineIo& io,
                                                const SessionLimits& limits) {
  LineReader reader(io, limits.max_line);
  Writer writer(io, limits.max_in_flight);
  if (auto shaken = handshake(reader, writer); !shaken) return shaken;

  WorkerPool workers(limits.workers);
  if (workers.failure()) {
    return std::unexpected<SessionError>(SessionStartFailure{"could not start the worker threads: " + *workers.failure()});
  }

  for (;;) {
    auto next = next_nonblank(reader);
    if (std::holds_alternative<EndOfInput>(next) || !writer.take_slot()) break;
    if (std::holds_alternative<LineTooLong>(next)) {
      writer.post(error_line(nullptr, RpcError{kParseError, "Parse error: message longer than " + size_text(limits.max_line)}));
      continue;
    }
    auto message = parse_message(std::get<std::string>(next));
    if (!message) {
      writer.post(error_line(message.error().id, message.error().error));
    } else if (!message->is_request) {
      writer.give_back_slot();  // notifications get no reply
    } else {
      workers.submit([&answer, &writer, request = std::move(*message)] {
        // Once no reply can be written, a request that has not started yet is not run at all.
        if (writer.broken()) {
          writer.give_back_slot();
          return;
        }
        writer.post(answer_line(answer, request));
      });
    }
  }
  workers.finish();
  if (auto failure = writer.failure()) return std::unexpected<SessionError>(SessionOutputFailure{*failure});
  return {};
}

}  // namespace vault::mcp
