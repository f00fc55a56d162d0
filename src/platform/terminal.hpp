#pragma once
// The terminal behind standard input: whether there is one, and typing without echo.

namespace platform {

bool stdin_is_terminal();

// While alive, what is typed on the terminal behind standard input is not echoed (line editing
// stays on). The previous settings come back when it is destroyed, also on an early return.
// Standard input that is no terminal is left alone.
class StdinEchoOff {
 public:
  StdinEchoOff();
  ~StdinEchoOff();
  StdinEchoOff(const StdinEchoOff&) = delete;
  StdinEchoOff& operator=(const StdinEchoOff&) = delete;

  // True when echo was switched off (and will be switched back on).
  bool active() const { return active_; }

 private:
  bool active_ = false;
  alignas(8) unsigned char saved_[128] = {};  // the previous termios settings
};

}  // namespace platform
