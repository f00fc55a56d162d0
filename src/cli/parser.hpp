#pragma once
// Matching a command line against a built tree.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "cli/report.hpp"

namespace cli {

// Matches `args` (the words after the program name) against `root`, a tree from build_tree.
// Returns the root's matches, or how the process must end: help and version (stdout, 0), help
// for a bare command (stderr, 2) or an error report (stderr, 2). `bin_name` starts every usage
// path.
std::expected<Matches, Exit> parse(const Command& root, std::string_view bin_name,
                                   const std::vector<std::string>& args);

}  // namespace cli
