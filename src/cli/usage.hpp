#pragma once
// The usage lines of the command-line layer: the full usage of a command, shown in its help and
// under errors that concern the whole command, and the reduced usage shown under an argument
// error. Rendering only: the texts follow from the declaration and what was given, never fail.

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
