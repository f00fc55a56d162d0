#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "platform/terminal.hpp"

namespace platform {
namespace {

// A signal that ends the process while echo is off would leave the user's terminal without
// echo. The handler needs the settings to put back and can reach them only through a variable of
// this file; one prompt at a time is open.
termios g_restore{};
volatile std::sig_atomic_t g_restore_armed = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_and_end(int sig) {
  if (g_restore_armed) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_restore);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void catch_ending_signals(bool on) {
  for (int sig : kEndingSignals) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    if (on) {
      // A signal the process ignores stays ignored.
      if (current.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = restore_and_end;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(sig, &action, nullptr);
    } else if (current.sa_handler == restore_and_end) {
      ::signal(sig, SIG_DFL);
    }
  }
}

}  // namespace

StdinEchoOff::StdinEchoOff() {
  termios settings{};
  if (g_restore_armed || ::tcgetattr(STDIN_FILENO, &settings) != 0) return;
  g_restore = settings;
  g_restore_armed = 1;
  catch_ending_signals(true);
  // ECHONL goes off too: the caller writes the line feed itself after the answer. Input typed
  // ahead, while it was still echoed, is dropped, as password prompts do.
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings) == 0;
  if (!active_) {
    g_restore_armed = 0;
    catch_ending_signals(false);
  }
}

StdinEchoOff::~StdinEchoOff() {
  if (!active_) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_restore);
  g_restore_armed = 0;
  catch_ending_signals(false);
}

}  // namespace platform
