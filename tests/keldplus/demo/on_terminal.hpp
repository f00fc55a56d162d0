#pragma once
// keldplus run on a pseudo-terminal, standing in for the user's console: the terminal's own echo
// and line discipline are real, and the test types keys and reads the screen.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace demo_test {

// keldplus with standard input, output and error on the slave side of a new pseudo-terminal.
class OnTerminal {
 public:
  explicit OnTerminal(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& extra_env = {}) {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    std::vector<std::string> words{KELDPLUS_BIN};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    auto env = test_support::base_env();
    for (const auto& [k, v] : extra_env) env[k] = v;
    for (const auto& [k, v] : env) env_words.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_words) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      ::close(master_);
      ::close(slave);
      ::signal(SIGPIPE, SIG_DFL);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(slave);
  }
  ~OnTerminal() {
    if (master_ >= 0) ::close(master_);
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  // Reads until `text` has appeared on the terminal (or the program is gone).
  void wait_for(const std::string& text) {
    while (screen_.find(text) == std::string::npos && read_some()) {
    }
  }
  void type(const std::string& keys) {
    if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("write to terminal");
  }
  // Everything the terminal showed, once the program ended, and its exit status.
  std::string finish() {
    while (read_some()) {
    }
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return screen_;
  }
  int status() const { return status_; }
  // Sends `sig` to the program, as a user's Ctrl+C or a kill would.
  void signal(int sig) { ::kill(pid_, sig); }
  // Whether the terminal echoes now (the settings keldplus left behind).
  bool echoes() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) throw std::runtime_error("tcgetattr");
    return (t.c_lflag & ECHO) != 0;
  }

 private:
  bool read_some() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;  // EIO: the last holder of the slave side is gone
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string screen_;
};

}  // namespace demo_test
