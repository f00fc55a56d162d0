#pragma once
// The help page of a declared command: usage, about text, arguments, options (with their
// environment bindings and defaults) and subcommands, in the layer's fixed layout; a command's
// aliases are never listed. Rendering only: the page follows from the declaration alone.

#include <string>

#include "cli/command.hpp"

namespace cli {

inline constexpr const char* kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";

// The help page of `cmd`, whose path in usage lines is `path` ("keld hook install").
std::string render_help(const Command& cmd, const std::string& path, bool is_root);

}  // namespace cli
