#include "keldplus/commands/marks.hpp"

#include "console/marks.hpp"

namespace keldplus {

std::string error_mark() { return console::paint(console::kRed, "\u2717"); }
std::string success_mark() { return console::paint(console::kGreen, "\u2713"); }

}  // namespace keldplus
