/*
 * Starts child processes with posix_spawn, connecting pipes for standard input, output and error
 * and passing a given environment. run_program feeds input and collects both outputs with poll,
 * then waits and flags sanitizer reports. LineProcess keeps one child alive for
 * question-and-answer exchanges line by line, and run_in_shell passes a script to /bin/sh through
 * run_program.
 */
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// With no newline, find gives npos and the whole of standard error is returned.
std::string RunResult::first_err_line() const { return err.substr(0, err.find('\n')); }

std::map<std::string, std::string> base_env() {
  const char* path = std::getenv("PATH");
  // Only PATH, HOME and LC_ALL are passed on, plus TSAN_OPTIONS when it is set, so nothing else
  // from the test's environment reaches the child.
  std::map<std::string, std::string> env{{"PATH", path ? path : "/usr/bin:/bin"},
                                         {"HOME", "/nonexistent-home-for-tests"},
                                         {"LC_ALL", "C.UTF-8"}};
  if (const char* tsan = std::getenv("TSAN_OPTIONS")) env["TSAN_OPTIONS"] = tsan;
  return env;
}

bool has_sanitizer_report(const std::string& err) {
  // A plain substring search. ": runtime error: " is the form of undefined-behaviour sanitizer
  // reports.
  for (const char* mark : {"WARNING: ThreadSanitizer:", "ERROR: ThreadSanitizer:", "ERROR: AddressSanitizer:",
                           "ERROR: LeakSanitizer:", ": runtime error: "}) {
    if (err.find(mark) != std::string::npos) return true;
  }
  return false;
}

namespace {

// posix_spawn's file actions, released when they go out of scope.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

// posix_spawn rather than fork: the test process is large, and a fork would copy its page tables
// and make its next writes fault page by page, for every one of the thousands of programs the
// suite starts.
StartedProgram start_program(const std::vector<std::string>& argv_strings,
                             const std::map<std::string, std::string>& env, const StartOptions& options) {
  // in_pipe stays at -1 when input comes from /dev/null, so the close loops below skip it.
  // O_CLOEXEC keeps every pipe end out of the child except the copies dup2 places on 0, 1 and 2,
  // so end of file arrives when it should.
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  if ((!options.stdin_from_null && pipe2(in_pipe, O_CLOEXEC)) || pipe2(out_pipe, O_CLOEXEC) ||
      pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Copies the arguments because posix_spawn takes non-const char pointers.
  std::vector<std::string> argv_copy = argv_strings;
  std::vector<char*> argv;
  for (auto& s : argv_copy) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Closing the only read end before the child exists guarantees its first write fails.
  if (options.close_stdout_early) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  SpawnActions actions;
  if (options.stdin_from_null)
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(actions.get(), in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe[1], 2);
  // The directory change happens in the child before exec, so the test process keeps its own
  // working folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd.c_str());
  SpawnAttributes attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // The test process ignores SIGPIPE (see below), and an ignored signal stays ignored across exec;
  // resetting it here lets the child die of SIGPIPE as it would when started normally.
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // argv[0] is used as a path with no PATH search. posix_spawn returns an error number rather than
  // setting errno.
  const int failed = posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(), envp.data());
  // The child's ends are its own now; on failure the test's ends go too.
  for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]})
    if (fd >= 0) close(fd);
  if (failed != 0) {
    for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]})
      if (fd >= 0) close(fd);
    throw std::runtime_error("cannot start " + argv_strings[0] + ": " + std::strerror(failed));
  }
  // Writing to the stdin of a child that has exited then yields EPIPE instead of ending the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  return StartedProgram{pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

int exit_status(int wait_status) {
  // Uses the shell's convention for signals: a child killed by signal 9 gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

int wait_for_exit(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return exit_status(wstatus);
}

LineProcess::LineProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
    : started_(start_program(argv, env)) {}

LineProcess::~LineProcess() { stop(); }

// Writes the line and a newline, then reads until a newline is buffered. Bytes after that newline
// stay in pending_: if the child prints "a\nb\n" at once, this call returns "a" and the next
// returns "b" without reading. Returns nullopt when the write fails or output ends before a
// newline.
std::optional<std::string> LineProcess::ask(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    if (started_.in < 0) return std::nullopt;
    const ssize_t w = write(started_.in, text.data() + written, text.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return std::nullopt;
    written += static_cast<std::size_t>(w);
  }
  std::size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    char buffer[65536];
    const ssize_t got = read(started_.out, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
  std::string answer = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return answer;
}

// Closing stdin lets the child see end of file. Standard error is drained to its end before
// waiting, so a child blocked on a full error pipe can still finish. The exit status is discarded
// and the captured standard error is returned.
std::string LineProcess::stop() {
  if (started_.pid < 0) return {};
  close(started_.in);
  std::string err;
  char buffer[65536];
  // A read error other than EINTR stops the drain early; 0 means end of file.
  for (ssize_t got; (got = read(started_.err, buffer, sizeof buffer)) != 0;) {
    if (got > 0) err.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR) break;
  }
  close(started_.out);
  close(started_.err);
  wait_for_exit(started_.pid);
  started_ = {};
  return err;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Without options.env the child gets base_env().
  const StartedProgram started =
      start_program(argv, options.env ? *options.env : base_env(),
                    {.close_stdout_early = options.close_stdout_early, .cwd = options.cwd});

  // Feed standard input and drain both outputs together so no pipe fills up.
  std::size_t written = 0;
  int in_fd = started.in;
  // No input means stdin is closed at once, so the child reads end of file straight away.
  if (options.stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  RunResult result;
  int out_fd = started.out, err_fd = started.err;
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    // The poll set is rebuilt each round, so descriptors closed earlier drop out.
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.stdin_data.data() + written, options.stdin_data.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A write error, such as EPIPE once the child has closed its input, stops the feeding just
        // as finishing the data does.
        if (w < 0 || written == options.stdin_data.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out_fd ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // The wait comes only after both outputs have reached end of file.
  result.status = wait_for_exit(started.pid);
  // A sanitizer report fails the test even when the exit status is 0.
  if (has_sanitizer_report(result.err)) ADD_FAILURE() << program << " reported:\n" << result.err;
  return result;
}

RunResult run_in_shell(const std::string& script, const std::string& program,
                       const std::vector<std::string>& args, const RunOptions& options) {
  // The shell receives `program` as $0 and the arguments as $1 onward: script "echo $1" with
  // argument hi prints "hi".
  std::vector<std::string> shell_args = {"-c", script, program};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return run_program("/bin/sh", shell_args, options);
}

}  // namespace test_support
