/*
 * Starts other programs in two ways that share one preparation: the added environment is checked
 * and merged, the program is looked up in the child's own PATH, and argv is built, all before
 * anything is spawned. run_inheriting spawns on our own streams and waits with SIGINT and SIGQUIT
 * ignored. capture makes three close-on-exec pipes, wires their child ends to descriptors 0 to 2
 * through spawn file actions and closes our copies of them, then pump polls our ends until the
 * child closes its outputs, and only after that does it wait. Every child gets SpawnAttr, which
 * resets the signals this process changes and clears the mask.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"
#include "platform/posix_handles.hpp"

namespace platform {
namespace {

// Search list used when the child's environment has no PATH at all.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

StartError os_start_error(int code) { return StartError{os_error_text(code)}; }

// Only a regular file counts. One that fails access(X_OK) sets the flag and is skipped. The flag
// is never cleared, so once any candidate in the walk was denied it stays set.
bool is_executable_file(const std::string& candidate, bool& exists_but_denied) {
  struct stat st {};
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::access(candidate.c_str(), X_OK) == 0) return true;
  exists_but_denied = true;
  return false;
}

// argv/envp arrays pointing into owned strings, as posix_spawn wants them.
struct CStrings {
  std::vector<std::string> owned;
  std::vector<char*> pointers;
  // Rebuilds the pointers on every call, so they stay valid only while `owned` is not changed. The
  // trailing null ends the array as exec expects.
  char* const* data() {
    pointers.clear();
    for (auto& s : owned) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

// Every added pair is checked before merging: a NUL would cut the C string short, and an '=' in a
// name would move the split, so name "A=B" with value "C" would become "A=B=C", read as A set to
// "B=C".
std::expected<CStrings, StartError> make_envp(const EnvPairs& added) {
  for (const auto& [name, value] : added) {
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      return std::unexpected(StartError{"nul byte found in provided data"});
    }
    if (name.empty() || name.find('=') != std::string::npos) {
      return std::unexpected(StartError{"invalid environment variable name"});
    }
  }
  CStrings env;
  for (const auto& [name, value] : merged_environment(added)) env.owned.push_back(name + "=" + value);
  return env;
}

// argv[0] is the name as the caller gave it, not the path found by find_program.
std::expected<CStrings, StartError> make_argv(std::string_view name,
                                              const std::vector<std::string>& args) {
  CStrings argv;
  argv.owned.emplace_back(name);
  for (const auto& a : args) {
    if (a.find('\0') != std::string::npos) {
      return std::unexpected(StartError{"nul byte found in provided data"});
    }
    argv.owned.push_back(a);
  }
  return argv;
}

// Takes the first PATH= entry of the child's environment, so an added PATH decides the lookup
// rather than ours.
std::optional<std::string> path_of(const CStrings& env) {
  for (const auto& entry : env.owned) {
    if (entry.starts_with("PATH=")) return entry.substr(5);
  }
  return std::nullopt;
}

// Example: exit(3) gives 3, and death by signal 9 gives 137. Any other status gives 128.
int decode_wait_status(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return 128;
}

// Attributes shared by every child: default dispositions for the signals keld changes, and no
// blocked signals.
class SpawnAttr {
 public:
  // Ignored dispositions and the calling thread's mask would otherwise pass through exec. SIGPIPE
  // and SIGXFSZ are ignored by prepare_process, and SIGINT and SIGQUIT by IgnoreInterrupts, so all
  // four go back to their defaults in the child.
  SpawnAttr() {
    ::posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    ::posix_spawnattr_setsigmask(&attr_, &empty);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttr() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// SIGINT and SIGQUIT ignored for as long as this lives, as system() does while it waits.
struct IgnoreInterrupts {
  posix::IgnoredSignal interrupt{SIGINT};
  posix::IgnoredSignal quit{SIGQUIT};
};

// Retries after interrupts. Any other waitpid failure leaves no status to decode and is reported
// as 128.
int wait_for(pid_t pid) {
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return 128;
  }
  return decode_wait_status(wstatus);
}

using posix::Fd;

struct Pipe {
  Fd read;
  Fd write;
};

// O_CLOEXEC keeps our ends out of the child. The dup2 copies on descriptors 0 to 2 are not
// close-on-exec, so only those survive exec.
std::expected<void, StartError> make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_start_error(errno));
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return {};
}

// A child that stops reading its input early must not kill us with SIGPIPE: the signal is
// blocked on this thread while we feed it, and one that arrived meanwhile is taken back.
class HoldSigpipe {
 public:
  // Records whether SIGPIPE was already pending before blocking it, so that the destructor never
  // swallows a signal that did not come from feeding the child.
  HoldSigpipe() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask_);
  }
  ~HoldSigpipe() {
    if (!was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      timespec zero{0, 0};
      // With a zero timeout, each call takes one pending SIGPIPE without waiting. The loop stops
      // when none is left, so nothing raised by our writes is delivered once the old mask returns.
      while (::sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  HoldSigpipe(const HoldSigpipe&) = delete;
  HoldSigpipe& operator=(const HoldSigpipe&) = delete;

 private:
  sigset_t old_mask_{};
  bool was_pending_ = false;
};

// Moves data between our ends of the three pipes until the child has closed its outputs.
void pump(Pipe& in, const std::string& input, Pipe& out, Pipe& err, CaptureResult& result) {
  // Empty input closes our write end at once, so the child reads end of input. When capture had no
  // stdin_data the end is already closed and this reset does nothing.
  std::size_t written = 0;
  if (written == input.size()) in.write.reset();
  // Never block on a full input pipe while the child waits for us to drain its output.
  if (in.write.get() >= 0) ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
  HoldSigpipe hold;
  // The loop ends only when all three of our ends are closed. Each one closes on end of file, on a
  // failure, or once the input is fully written.
  while (in.write.get() >= 0 || out.read.get() >= 0 || err.read.get() >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (in.write.get() >= 0) fds[n++] = {in.write.get(), POLLOUT, 0};
    if (out.read.get() >= 0) fds[n++] = {out.read.get(), POLLIN, 0};
    if (err.read.get() >= 0) fds[n++] = {err.read.get(), POLLIN, 0};
    // Waits without a timeout. A poll failure other than EINTR leaves the pump with what was
    // collected so far, and capture then waits for the child.
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      // A write end whose reader has gone is also reported here. Its write fails with EPIPE,
      // because SIGPIPE is held, and the end is closed.
      if (fds[i].fd == in.write.get()) {
        ssize_t w = ::write(in.write.get(), input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A child that stops reading early (EPIPE) simply gets no more input.
        if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
          in.write.reset();
        }
        continue;
      }
      // Any ready descriptor that is neither the input nor standard output is standard error,
      // since at most three were polled.
      Fd& source = fds[i].fd == out.read.get() ? out.read : err.read;
      std::string& sink = fds[i].fd == out.read.get() ? result.out : result.err;
      char buffer[65536];
      ssize_t r = ::read(source.get(), buffer, sizeof buffer);
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        source.reset();
      }
    }
  }
}

}  // namespace

// Each added pair overwrites every inherited entry with the same name, or is appended when there
// is none. Example: inherited PATH=/a with added (PATH,/b) then (PATH,/c) leaves one entry,
// PATH=/c.
EnvPairs merged_environment(const EnvPairs& added) {
  EnvPairs env = env_snapshot();
  for (const auto& [name, value] : added) {
    bool replaced = false;
    for (auto& entry : env) {
      if (entry.first == name) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) env.emplace_back(name, value);
  }
  return env;
}

std::expected<std::filesystem::path, StartError> find_program(
    std::string_view program, const std::optional<std::string>& path_value) {
  // An empty name is reported as not found.
  if (program.empty()) return std::unexpected(os_start_error(ENOENT));
  if (program.find('\0') != std::string_view::npos) {
    return std::unexpected(StartError{"nul byte found in provided data"});
  }
  // A name with '/' is used as given, relative to our folder. It is neither searched for nor
  // checked, and posix_spawn reports any failure.
  if (program.find('/') != std::string_view::npos) return std::filesystem::path(program);
  std::string_view dirs = path_value ? std::string_view(*path_value) : kDefaultPath;
  bool denied = false;
  while (true) {
    // Example: "/usr/bin::/bin" tries /usr/bin/x, then ./x, then /bin/x.
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry is the current folder, as in every shell.
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate += '/';
    candidate += program;
    if (is_executable_file(candidate, denied)) return std::filesystem::path(candidate);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  // EACCES only when some candidate existed but could not be executed; otherwise ENOENT.
  return std::unexpected(os_start_error(denied ? EACCES : ENOENT));
}

std::expected<int, StartError> run_inheriting(std::string_view program,
                                              const std::vector<std::string>& args,
                                              const EnvPairs& added_env) {
  auto envp = make_envp(added_env);
  if (!envp) return std::unexpected(envp.error());
  auto resolved = find_program(program, path_of(*envp));
  if (!resolved) return std::unexpected(resolved.error());
  auto argv = make_argv(program, args);
  if (!argv) return std::unexpected(argv.error());

  SpawnAttr attr;
  // Ignoring starts before the spawn, so an interrupt between spawn and wait cannot end us. It
  // lasts until wait_for returns, and the child still gets defaults through attr.
  IgnoreInterrupts ignoring;
  pid_t pid = 0;
  // A null file-actions argument leaves the child on our streams. posix_spawn returns its error
  // number rather than setting errno.
  int rc = ::posix_spawn(&pid, resolved->c_str(), nullptr, attr.get(), argv->data(), envp->data());
  if (rc != 0) return std::unexpected(os_start_error(rc));
  return wait_for(pid);
}

std::expected<CaptureResult, StartError> capture(std::string_view program,
                                                 const std::vector<std::string>& args,
                                                 const CaptureOptions& options) {
  auto envp = make_envp(options.added_env);
  if (!envp) return std::unexpected(envp.error());
  auto resolved = find_program(program, path_of(*envp));
  if (!resolved) return std::unexpected(resolved.error());
  auto argv = make_argv(program, args);
  if (!argv) return std::unexpected(argv.error());

  // All three pipes are made even without stdin_data. If one fails, those already made are closed
  // by their Fd destructors.
  Pipe in, out, err;
  for (Pipe* p : {&in, &out, &err}) {
    if (auto made = make_pipe(*p); !made) return std::unexpected(made.error());
  }
  FileActions actions;
  if (options.stdin_data) {
    ::posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
  // File actions run in the order they are added, so the chdir follows the redirections, and the
  // program path is then read from the new folder.
  if (!options.cwd.empty()) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd.c_str());
  }
  // A relative program path must be found from our folder, not from the child's new one.
  std::filesystem::path to_start = resolved->is_relative() && !options.cwd.empty()
                                       ? std::filesystem::absolute(*resolved)
                                       : *resolved;

  // Interrupts are not ignored here: a Ctrl-C reaches this process as well as the child.
  SpawnAttr attr;
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, to_start.c_str(), actions.get(), attr.get(), argv->data(),
                         envp->data());
  if (rc != 0) return std::unexpected(os_start_error(rc));
  // Our copies of the child's ends must go. Otherwise reading standard output and error would
  // never see end of file, and writing input would never see EPIPE.
  in.read.reset();
  out.write.reset();
  err.write.reset();
  if (!options.stdin_data) in.write.reset();

  CaptureResult result;
  // pump takes a reference. An empty string makes the written count equal the size at once.
  static const std::string kNoInput;
  pump(in, options.stdin_data ? *options.stdin_data : kNoInput, out, err, result);
  // pump returned because every holder of the output pipes, including any program the child
  // started, closed them. The child may still be running, so the wait follows.
  result.status = wait_for(pid);
  return result;
}

}  // namespace platform
