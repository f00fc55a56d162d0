#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file name of argv[0] as invoked, without its folder: the name shown in usage lines.
std::string program_name(std::string_view argv0);

// The arguments after the program name, as given.
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace platform
