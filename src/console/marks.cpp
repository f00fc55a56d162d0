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

namespace {

// The code point of a bidirectional formatting control encoded at `at` (U+202A..U+202E embeddings
// and overrides, U+2066..U+2069 isolates), or 0. They reorder the text after them on the screen,
// so a line could show something other than what it holds.
char32_t bidi_control_at(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xE2) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  if (second == 0x80 && third >= 0xAA && third <= 0xAE) return 0x2000 + (third - 0x80);
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 0x2040 + (third - 0x80);
  return 0;
}

}  // namespace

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
    } else if (const char32_t bidi = bidi_control_at(text, i)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(bidi >> shift) & 15];
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace console
