#pragma once
// The coloured marks and colours of the console conventions. Written as fixed ANSI sequences,
// whether or not the stream is a terminal.

#include <string>
#include <string_view>

#include "text/terminal_safe.hpp"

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

// Text from outside (a key, a value, a file name, a message of another program) as it is printed
// for a person to read: the one escaping of text/terminal_safe.hpp.
using text::terminal_safe;
using text::terminal_safe_lines;
using text::terminal_safe_string_escapes;

}  // namespace console
