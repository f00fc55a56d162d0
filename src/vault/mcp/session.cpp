#include "vault/mcp/session.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "platform/cpu_relax.hpp"
#include "vault/mcp/dispatch.hpp"
#include "vault/mcp/jsonrpc.hpp"
#include "vault/mcp/state.hpp"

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

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// --- the writer ----------------------------------------------------------------------------------

// Writes each line whole, one at a time, on the thread that posts it (a worker hands its reply
// straight to the output, with no thread in between). Each line holds one of the in-flight slots
// until it is written; a line given to a broken output is dropped.
class Writer {
 public:
  Writer(const LineIo& io, std::size_t max_in_flight) : io_(io), free_slots_(max_in_flight) {}

  // Waits for a free slot: the reader calls this before it takes on a message.
  void take_slot() {
    std::unique_lock lock(slots_mutex_);
    ++waiting_;
    slot_freed_.wait(lock, [&] { return free_slots_ > 0; });
    --waiting_;
    --free_slots_;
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
    {
      std::lock_guard lock(write_mutex_);
      if (!broken_ && io_.write(line)) broken_ = true;
    }
    give_back_slot();
  }

 private:
  const LineIo& io_;
  std::mutex write_mutex_;
  bool broken_ = false;  // guarded by write_mutex_
  std::mutex slots_mutex_;
  std::condition_variable slot_freed_;
  std::size_t free_slots_;
  std::size_t waiting_ = 0;  // the reader, while it waits for a slot
};

// --- the worker pool ---------------------------------------------------------------------------

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t count) {
    try {
      for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error& error) {
      failure_ = error.code().message();
      finish();
    }
  }
  ~WorkerPool() { finish(); }

  const std::optional<std::string>& failure() const { return failure_; }

  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      queued_.fetch_add(1);
    }
    // A lingering worker takes it without being woken (see linger()).
    if (!lingering_.load()) posted_.notify_one();
  }
  // Runs every task submitted, then stops the threads.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    closing_.store(true);
    posted_.notify_all();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [&] { return !tasks_.empty() || stopping_; });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        queued_.fetch_sub(1);
      }
      task();
      linger();
    }
  }

  // A client that calls one tool after another sends its next request a moment after the reply.
  // One worker at a time stays awake that long after its task, watching the queue, so that the
  // next request is not held up by waking a sleeping thread. The submitter wakes nobody while it
  // watches: once it stops, it finds under the lock any task posted meanwhile.
  void linger() {
    bool idle = false;
    if (!lingering_.compare_exchange_strong(idle, true)) return;
    const auto until = std::chrono::steady_clock::now() + kLinger;
    while (queued_.load() == 0 && !closing_.load() && std::chrono::steady_clock::now() < until) platform::cpu_relax();
    lingering_.store(false);
  }

  static constexpr std::chrono::microseconds kLinger{250};
  std::atomic<std::size_t> queued_{0};  // tasks_.size(), for the lingering worker
  std::atomic<bool> lingering_{false};
  std::atomic<bool> closing_{false};  // set by finish(): nothing more will be posted

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::optional<std::string> failure_;
};

// --- one request ---------------------------------------------------------------------------------

std::string answer(McpHandler& handler, const IncomingMessage& request) {
  try {
    auto result = handle_client_request(handler, request.method, request.params);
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

std::expected<void, std::string> handshake(LineReader& reader, Writer& writer) {
  bool ended = false;
  // The first message must be the initialize request.
  auto initialize = next_message(reader, ended);
  if (ended) return std::unexpected(std::string("connection closed before the initialize request"));
  if (!initialize || !initialize->is_request || initialize->method != "initialize") {
    return std::unexpected(std::string("the first message is not an initialize request"));
  }
  auto info = get_server_info();
  info["protocolVersion"] = negotiated_version(initialize->params);
  writer.take_slot();
  writer.post(result_line(initialize->id, info));

  // Then the client confirms with the initialized notification; pings are answered meanwhile.
  for (;;) {
    auto message = next_message(reader, ended);
    if (ended) return std::unexpected(std::string("connection closed before the initialized notification"));
    if (message && !message->is_request) {
      if (message->method == "notifications/initialized") return {};
      continue;  // other notifications (a cancellation, say) need nothing
    }
    if (!message || message->method != "ping") return std::unexpected(std::string("expected the initialized notification"));
    writer.take_slot();
    writer.post(result_line(message->id, nlohmann::ordered_json::object()));
  }
}

// The -32700 text for a line over `max_line` bytes: the limit in the largest binary unit that
// divides it ("16 MiB"), else in bytes.
std::string too_long_text(std::size_t max_line) {
  std::string limit = std::to_string(max_line) + " bytes";
  if (max_line > 0 && max_line % (1024 * 1024) == 0) {
    limit = std::to_string(max_line / (1024 * 1024)) + " MiB";
  } else if (max_line > 0 && max_line % 1024 == 0) {
    limit = std::to_string(max_line / 1024) + " KiB";
  }
  return "Parse error: message longer than " + limit;
}

}  // namespace

std::expected<void, std::string> serve_session(McpHandler& handler, const LineIo& io, const SessionLimits& limits) {
  LineReader reader(io, limits.max_line);
  Writer writer(io, limits.max_in_flight);
  if (auto shaken = handshake(reader, writer); !shaken) return shaken;

  WorkerPool workers(limits.workers);
  if (workers.failure()) return std::unexpected("could not start the worker threads: " + *workers.failure());

  for (;;) {
    auto next = next_nonblank(reader);
    if (std::holds_alternative<EndOfInput>(next)) break;
    writer.take_slot();
    if (std::holds_alternative<LineTooLong>(next)) {
      writer.post(error_line(nullptr, RpcError{kParseError, too_long_text(limits.max_line)}));
      continue;
    }
    auto message = parse_message(std::get<std::string>(next));
    if (!message) {
      writer.post(error_line(message.error().id, message.error().error));
    } else if (!message->is_request) {
      writer.give_back_slot();  // notifications get no reply
    } else {
      workers.submit([&handler, &writer, request = std::move(*message)] { writer.post(answer(handler, request)); });
    }
  }
  workers.finish();
  return {};
}

}  // namespace vault::mcp
