#pragma once
// One line of standard input, as the prompts of the workspace commands read it.

#include <expected>
#include <string>

#include "console/output.hpp"

namespace keldplus::commands {

// Reads up to and including the next line feed, or to the end of input, and returns the line
// without its line feed. Input that cannot be read, or that is not UTF-8 text, is a failure
// whose text has been formed for standard error.
std::expected<std::string, console::Failure> read_answer_line();

}  // namespace keldplus::commands
