#pragma once
// The three-line title boxes of the ssh, health and doctor reports.

#include <cstddef>
#include <string>
#include <string_view>

namespace keld::commands {

// "╔═…═╗", "║<indent blanks><title><blanks>║", "╚═…═╝", each ended by a line feed; `width`
// columns between the frame characters. A frame colour, when given, paints the frame pieces only.
std::string title_box(std::size_t width, std::size_t indent, std::string_view title,
                      std::string_view frame_colour = {});

}  // namespace keld::commands
