#include "platform/terminal.hpp"

#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace platform {

static_assert(sizeof(termios) <= 128, "the saved settings must fit");

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

StdinEchoOff::StdinEchoOff() {
  termios settings{};
  if (::tcgetattr(STDIN_FILENO, &settings) != 0) return;
  std::memcpy(saved_, &settings, sizeof settings);
  // ECHONL goes off too: the caller writes the line feed itself after the answer. Input typed
  // ahead, while it was still echoed, is dropped, as password prompts do.
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings) == 0;
}

StdinEchoOff::~StdinEchoOff() {
  if (!active_) return;
  termios settings{};
  std::memcpy(&settings, saved_, sizeof settings);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

}  // namespace platform
