#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "cli/report.hpp"
#include "keld/args.hpp"

namespace keld {

struct Cli {
  Commands subcommand;

  // The whole command tree, built and completed (environment bindings read now).
  static cli::Command command();

  // Parses the process's arguments; ends the process on help, version and every usage error.
  static Cli parse(int argc, char** argv);

  // The steps of parse() without ending the process, for tests and tools.
  static std::expected<Cli, cli::Exit> try_parse(std::string_view bin_name,
                                                 const std::vector<std::string>& args);

  // Reads the records out of successful matches.
  static std::expected<Cli, cli::ReaderError> from_matches(cli::Matches& matches);
};

}  // namespace keld
