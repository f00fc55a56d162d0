#pragma once
// Runs short scripts on Debian's own python3, which carries the independent implementations the
// results are checked against (python3-cryptography, python3-jwt, python3-yaml, python3-dotenv,
// uuid, json). The scripts of one test program all run in one Python process
// (tests/support/python_oracle.py), started at the first script: each runs as
// `python3 -c SCRIPT ARGS...` would, with fresh globals, but without starting Python again.
// A script that changes the process itself (limits, signals, exec) is run as a program of its
// own instead (run_program).

#include <string>
#include <vector>

#include "support/process.hpp"

namespace test_support {

// The script's exit status, standard output and standard error, given `args` as its sys.argv[1:]
// and `input` as its standard input.
RunResult run_python(const std::string& script, const std::vector<std::string>& args = {},
                     const std::string& input = {});

// The standard output of `script` fed with `input`; fails the running test when the script fails.
std::string python_output(const std::string& script, const std::string& input = {});

}  // namespace test_support
