#pragma once

#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace cli {

// The full usage of a command: its path, " [OPTIONS]" when it has optional options, its
// required options, its positionals and " <COMMAND>" when it has subcommands.
std::string full_usage(const Command& cmd, const std::string& path);

// The usage shown under an error: the required arguments and those already given at this level;
// the full usage when nothing was given.
std::string reduced_usage(const Command& cmd, const std::string& path, const Matches& given);

}  // namespace cli
