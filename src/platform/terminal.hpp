#pragma once
// The terminal behind standard input: typing without echo.

namespace platform {

// While alive, what is typed on the terminal behind standard input is not echoed (line editing
// stays on). The previous settings come back when it is destroyed, and also when an interrupt,
// hang-up, quit or termination signal ends the process meanwhile. Standard input that is no
// terminal is left alone. One at a time: a second one while the first lives does nothing.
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
};

}  // namespace platform
