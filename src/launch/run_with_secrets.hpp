#pragma once
// The last step of both programs' run command: announce the secrets, start the program with them
// added to its environment, and end as it ended.

#include <string>
#include <string_view>
#include <vector>

#include "console/output.hpp"
#include "platform/process.hpp"

namespace launch {

// Prints "Loaded <n> secrets from project '<project>'" and an empty line, flushes standard output
// (the child writes to it directly), runs command[0] with the other words as its arguments and
// `secrets` added to the environment, and returns its status as the outcome (128 + signal for a
// child ended by a signal). A program that cannot start is the fatal stop.
console::Outcome run_with_secrets(std::string_view project, const std::vector<std::string>& command,
                                  const platform::EnvPairs& secrets);

}  // namespace launch
