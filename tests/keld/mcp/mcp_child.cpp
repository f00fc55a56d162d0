/*
 * Runs the built program as a child with pipes to its standard input, output and error, so a test
 * can write input, read replies and close either end while the child runs. The constructor starts
 * it and makes the input pipe non-blocking. `write` and `read_line` both drain standard error as
 * they wait, so a child that writes much there never stalls on a full pipe. `read_line` keeps
 * unread output in `out_` and hands it out one line at a time. `status_` is set only by `wait`
 * once the child is reaped, and the destructor uses it to decide whether to kill.
 */
#include "mcp_child.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/process.hpp"

namespace mcp_test {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, clamped at 0 so that poll is never handed a negative
// timeout, which it would treat as waiting forever.
int ms_until(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Leaves `fd` at -1, so a second call does nothing and every `fd >= 0` test elsewhere stops using
// the closed end.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

McpChild::McpChild(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
  // The program path goes first as argv[0], followed by the test's own arguments.
  std::vector<std::string> argv{KELD_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto started = test_support::start_program(argv, env);
  pid_ = started.pid;
  in_fd_ = started.in;
  out_fd_ = started.out;
  err_fd_ = started.err;
  // Non-blocking so that a full pipe makes ::write fail with EAGAIN instead of blocking, letting
  // `write` keep draining standard error while the child catches up. F_SETFL replaces the
  // descriptor's status flags with O_NONBLOCK alone.
  fcntl(in_fd_, F_SETFL, O_NONBLOCK);
}

McpChild::~McpChild() {
  // Without a reaped status the child may still be running: kill it and reap it so no process
  // outlives the test.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    test_support::wait_for_exit(pid_);
  }
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
  // Only what `read_err` actually read is checked, so output still unread in the pipe at this
  // point is not seen.
  if (test_support::has_sanitizer_report(err_)) ADD_FAILURE() << "keld mcp reported:\n" << err_;
}

bool McpChild::write(const std::string& text) {
  // Generous: only a child that neither reads nor exits runs into it.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::size_t written = 0;
  // The loop also ends once `close_stdin` has closed the end, and the final comparison then
  // reports false.
  while (written < text.size() && in_fd_ >= 0) {
    const ssize_t n = ::write(in_fd_, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Any other error, such as EPIPE once the child's reading end is gone, ends the write. A zero
    // return or EAGAIN falls through to wait for room.
    if (n < 0 && errno != EAGAIN) return false;
    if (Clock::now() >= deadline) return false;
    pollfd fd{in_fd_, POLLOUT, 0};
    ::poll(&fd, 1, 100);
    read_err(0);  // keep its standard error flowing meanwhile
  }
  return written == text.size();
}

std::optional<std::string> McpChild::read_line(std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // A line already buffered is returned before any further read, so several lines that arrived
    // in one read come out one per call.
    const auto newline = out_.find('\n');
    if (newline != std::string::npos) {
      std::string line = out_.substr(0, newline);
      out_.erase(0, newline + 1);
      return line;
    }
    // `out_fd_` is -1 after end of output. Any trailing text without a line feed stays in `out_`
    // and is never returned.
    if (out_fd_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // The wait is capped at 100 ms so the deadline is rechecked regularly. Standard error is
    // polled only while it is still open.
    const int n = ::poll(fds, err_fd_ >= 0 ? 2 : 1, std::min(ms_until(deadline), 100));
    if (n <= 0) continue;
    if (fds[0].revents) {
      char buffer[65536];
      const ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
      if (got > 0) {
        out_.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(out_fd_);
      }
    }
    if (err_fd_ >= 0 && fds[1].revents) read_err(0);
  }
}

void McpChild::close_stdin() {
  close_fd(in_fd_);
}
void McpChild::close_stdout() {
  close_fd(out_fd_);
}

// A timeout of 0 only takes what is already there. A timeout of -1 blocks until data or end of
// file arrives, which is how `wait` drains the pipe to its end.
void McpChild::read_err(int timeout_ms) {
  if (err_fd_ < 0) return;
  pollfd fd{err_fd_, POLLIN, 0};
  if (::poll(&fd, 1, timeout_ms) <= 0) return;
  char buffer[65536];
  const ssize_t got = ::read(err_fd_, buffer, sizeof buffer);
  if (got > 0) {
    err_.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    close_fd(err_fd_);
  }
}

std::optional<int> McpChild::wait(std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!status_) {
    int wstatus = 0;
    // WNOHANG returns 0 while the child runs. A -1 from waitpid is treated the same way, so the
    // loop only ends on a reaped child or at the deadline.
    const pid_t done = waitpid(pid_, &wstatus, WNOHANG);
    if (done == pid_) {
      status_ = test_support::exit_status(wstatus);
      break;
    }
    // A timeout returns nothing and leaves the child running, so the destructor's kill takes over.
    if (Clock::now() >= deadline) return std::nullopt;
    if (err_fd_ >= 0) {
      read_err(100);
    } else {
      ::poll(nullptr, 0, 100);
    }
  }
  while (err_fd_ >= 0) read_err(-1);  // what it wrote last
  return status_;
}

// dump() without an indent gives compact JSON with no line feeds, so the request fits on one line.
std::string tool_call(const nlohmann::json& id, const std::string& tool, const nlohmann::json& arguments) {
  return nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", tool}, {"arguments", arguments}}}}
             .dump() +
         "\n";
}

// Replies may come in any order, so they are keyed by id. A repeated id overwrites the earlier
// entry, and a non-integer id makes get<int> throw.
std::map<int, Reply> replies_by_id(McpChild& child, const std::string& lines, int count, std::chrono::seconds patience) {
  EXPECT_TRUE(child.write(lines));
  std::map<int, Reply> replies;
  for (int i = 0; i < count; ++i) {
    const auto line = child.read_line(patience);
    if (!line) {
      ADD_FAILURE() << "reply " << i << " of " << count << " never came";
      break;
    }
    const auto reply = nlohmann::json::parse(*line);
    Reply& of = replies[reply["id"].get<int>()];
    // `code` and `error` are filled only for error replies. A reply with a result keeps their
    // defaults of 0 and empty.
    of.ok = reply.contains("result");
    if (!of.ok) {
      of.code = reply["error"]["code"].get<int>();
      of.error = reply["error"]["message"].get<std::string>();
    }
  }
  return replies;
}

}  // namespace mcp_test
