#include "console/marks.hpp"

namespace console {
namespace {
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

std::string terminal_safe(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto escaped = [](unsigned char c) { return std::string{'\\', 'x', kHex[c >> 4], kHex[c & 15]}; };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F) {
      out += escaped(c);
    } else if (c1) {
      out += escaped(static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace console
