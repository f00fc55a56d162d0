/*
 * Builds the console's coloured strings: paint wraps text between a colour sequence and the reset,
 * and each line function puts its coloured mark before the message.
 */
#include "console/marks.hpp"

namespace console {
namespace {
// Only the mark is painted, and one space follows it; e.g. failure_line("x") gives kRed, "✗",
// kReset, " x".
std::string marked(std::string_view colour, std::string_view mark, std::string_view message) {
  std::string line = paint(colour, mark);
  line += ' ';
  line += message;
  return line;
}
}  // namespace

std::string paint(std::string_view colour, std::string_view text) {
  std::string s(colour);
  s += text;
  s += kReset;
  return s;
}

std::string failure_line(std::string_view message) { return marked(kRed, "✗", message); }
std::string success_line(std::string_view message) { return marked(kGreen, "✓", message); }
std::string warning_line(std::string_view message) { return marked(kYellow, "⚠", message); }
std::string info_line(std::string_view message) { return marked(kCyan, "ℹ", message); }
std::string question_line(std::string_view message) { return marked(kYellow, "?", message); }

}  // namespace console
