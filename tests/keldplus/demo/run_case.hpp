#pragma once
// One keldplus command line, run as a process, with the exact output it must give.

#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace demo_test {

struct Case {
  std::vector<std::string> args;
  std::string out;
  std::string err = {};
  int status = 0;
  std::string stdin_data = {};                  // empty: standard input at its end at once
  std::map<std::string, std::string> env = {};  // added to the minimal environment
};

// Runs every case and compares status, standard output and standard error whole.
void check(const std::vector<Case>& cases);

// Runs one case and gives what it printed, for outputs that hold a time-based identifier.
test_support::RunResult run(const Case& c);

// The identifier that follows `before` in `text`: the rest of that line when it is 8 lower-case
// hexadecimal digits, else "".
std::string id_after(const std::string& text, const std::string& before);

// The short identifier of the system clock now (milliseconds since 1970 in hexadecimal, first 8
// digits): identifiers made between two readings lie between them.
std::string clock_id_now();

}  // namespace demo_test
