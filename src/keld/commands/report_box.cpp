// The title boxes drawn at the head of the ssh, health and doctor reports.

#include "keld/commands/report_box.hpp"

#include "console/marks.hpp"
#include "text/utf8.hpp"

namespace keld::commands {
namespace {

// Reserves bytes, not columns. "═" is three UTF-8 bytes, so a width of 40 reserves 120.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// An empty colour leaves the frame piece unpainted.
std::string frame(std::string_view colour, std::string_view piece) {
  return colour.empty() ? std::string(piece) : console::paint(colour, piece);
}

}  // namespace

std::string title_box(std::size_t width, std::size_t indent, std::string_view title,
                      std::string_view frame_colour) {
  // The title is measured in code points. With width 30, indent 2 and title "Doctor" (6), the fill
  // is 22. A title wider than the space gets no fill and pushes the right edge out.
  const std::size_t used = indent + text::code_point_count(title);
  const std::size_t fill = used < width ? width - used : 0;
  std::string box = frame(frame_colour, "╔" + repeat("═", width) + "╗") + "\n";
  box += frame(frame_colour, "║") + std::string(indent, ' ') + std::string(title) +
         std::string(fill, ' ') + frame(frame_colour, "║") + "\n";
  box += frame(frame_colour, "╚" + repeat("═", width) + "╝") + "\n";
  return box;
}

}  // namespace keld::commands
