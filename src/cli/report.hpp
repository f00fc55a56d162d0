#pragma once
// How a parse ends when it does not produce matches: help, version or an error report, with the
// stream and exit status each one takes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "console/output.hpp"

namespace cli {

inline constexpr int kUsageStatus = 2;

struct Exit {
  int status = 0;
  bool to_stderr = false;
  std::string text;
};

// The parts of an error report, rendered as:
//   error: <message>
//   <extra lines>
//   [empty line, "  tip: ..." per tip]
//   [empty line, "Usage: <usage>"]
//   empty line, "For more information, try '--help'."
struct ErrorReport {
  std::string message;
  std::vector<std::string> extra_lines;
  std::vector<std::string> tips;
  std::optional<std::string> usage;
};

Exit error_exit(const ErrorReport& report);

// A reader error reported against the root tree: the message, the root's usage, and status 2.
// A declaration that disagrees with its record is the fatal stop instead: "fatal error:
// Mismatch between definition and access of `<id>`. <reason>", status 101.
Exit reader_error_exit(const Command& root, std::string_view bin_name, const ReaderError& error);

// The exit as a command outcome: its text on its stream, then its status.
console::Outcome outcome_of(const Exit& exit);

}  // namespace cli
