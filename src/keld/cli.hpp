#pragma once
// The command line of keld: the declared tree, each argument naming the record member it fills.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "cli/report.hpp"
#include "keld/args.hpp"

namespace keld {

struct Cli {
  Commands subcommand;

  // The whole command tree, built and completed (environment bindings read now).
  static cli::Command tree();

  // Reads the records out of successful matches (which it empties of what it reads).
  static std::expected<Cli, cli::ReaderError> from_matches(cli::Matches& matches);

  // Builds the tree, matches `args` (the words after the program name) and reads the records;
  // on help, version or any usage error returns how the process must end.
  static std::expected<Cli, cli::Exit> try_parse(std::string_view bin_name,
                                                 const std::vector<std::string>& args);
};

}  // namespace keld
