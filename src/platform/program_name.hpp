#pragma once
// The process's command line as the programs read it: the name it was started under, the
// arguments after it exactly as given (no decoding; checking UTF-8 is the parser's), and hiding an
// argument's value from other users once it has been read.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file name of argv[0] as invoked, without its folder: the name shown in usage lines.
std::string program_name(std::string_view argv0);

// The arguments after the program name, as given.
std::vector<std::string> arguments(int argc, char** argv);

// Overwrites `value` wherever it stands as a whole argument after the program name, or as the
// part after '=' of one ("--token=<value>"), so that other users of the machine, who may read a
// process's command line, no longer see it. The process's own copies are not touched.
void hide_argument_value(int argc, char** argv, std::string_view value);

}  // namespace platform
