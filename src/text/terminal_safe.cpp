#include "text/terminal_safe.hpp"

#include "text/utf8.hpp"

namespace text {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// The bidirectional formatting controls: the Arabic letter mark, the left-to-right and
// right-to-left marks, the embeddings and overrides and the isolates. They reorder the text
// around them on the screen, so a line could show something other than what it holds.
bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void append_hex(std::string& out, char prefix, char32_t c, int digits,
                const char* hex = kUpperHex) {
  out += '\\';
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
}

enum class Style {
  Hex,               // "\x1B", "\u202E"; line feeds escaped too
  HexKeepLineFeeds,  // the same with line feeds kept
  StringEscapes,     // "\t", "\u001b", "\u202e" (JSON and HCL strings); line feeds kept
};

// A control or bidirectional control `c`, which the terminal must not get raw, in `style`.
void append_escape(std::string& out, char32_t c, Style style) {
  if (style != Style::StringEscapes) {
    append_hex(out, c <= 0x9F ? 'x' : 'u', c, c <= 0x9F ? 2 : 4);
  } else if (c == '\t') {
    out += "\\t";
  } else {
    append_hex(out, 'u', c, 4, kLowerHex);
  }
}

std::string escaped(std::string_view text, Style style) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      const bool control = (byte < 0x20 && !(style != Style::Hex && byte == '\n')) || byte == 0x7F;
      if (control) {
        append_escape(out, byte, style);
      } else {
        out += static_cast<char>(byte);
      }
      ++pos;
      continue;
    }
    const auto length = code_point_length(text, pos);
    if (!length) {
      // A byte outside UTF-8: one of 0x80..0x9F is a C1 control to a terminal that reads bytes.
      // No string escape stands for a byte that is no character: it is shown as a byte.
      if (byte <= 0x9F) {
        append_hex(out, 'x', byte, 2);
      } else {
        out += static_cast<char>(byte);
      }
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c <= 0x9F || is_bidi_control(c)) {
      append_escape(out, c, style);  // a C1 control, or a bidirectional one
    } else {
      out.append(text.substr(start, *length));
    }
  }
  return out;
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  return escaped(text, Style::Hex);
}

std::string terminal_safe_lines(std::string_view text) {
  return escaped(text, Style::HexKeepLineFeeds);
}

std::string terminal_safe_string_escapes(std::string_view block) {
  return escaped(block, Style::StringEscapes);
}

}  // namespace text
