#pragma once
// The coloured marks at the head of keldplus's message lines. They are written as they stand,
// to a terminal, a pipe or a file alike.

#include <string>

namespace keldplus {

std::string error_mark();    // red ✗, ahead of failure lines
std::string success_mark();  // green ✓, ahead of lines that report a completed action

}  // namespace keldplus
