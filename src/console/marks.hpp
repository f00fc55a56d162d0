#pragma once
// The coloured marks and colours of the console conventions. Written as fixed ANSI sequences,
// whether or not the stream is a terminal.

#include <string>
#include <string_view>

namespace console {

inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kCyan = "\x1b[36m";

// `text` wrapped in `colour` and the reset.
std::string paint(std::string_view colour, std::string_view text);

// "<mark><reset> <message>", the mark coloured: ✗ red, ✓ green, ⚠ yellow, ℹ cyan, ? yellow.
std::string failure_line(std::string_view message);
std::string success_line(std::string_view message);
std::string warning_line(std::string_view message);
std::string info_line(std::string_view message);
std::string question_line(std::string_view message);

// Text from outside (a file name, a message of another program) made harmless for a terminal:
// C0 controls, DEL and C1 controls written as "\x1B" and the like, so a text cannot clear the
// screen, retitle the window or forge lines, and bidirectional controls as "\u202E" and the like,
// so it cannot show its characters in another order than they are. Everything else is kept as it
// is.
std::string terminal_safe(std::string_view text);

}  // namespace console
