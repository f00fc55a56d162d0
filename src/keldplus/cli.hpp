#pragma once
// The command line of keldplus: the declared tree, the reader of the parsed records, and the
// whole parse as the entry runs it.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "cli/report.hpp"
#include "keldplus/args.hpp"

namespace keldplus {

// The whole command tree, completed: global flag copied down, environment bindings read now.
cli::Command build_cli();

// The nested trees, each appended to the parent it is given (which gets nothing else).
cli::Command augment_agent_share(cli::Command parent);
cli::Command augment_password(cli::Command parent);
cli::Command augment_secret(cli::Command parent);
cli::Command augment_project(cli::Command parent);
cli::Command augment_env(cli::Command parent);
cli::Command augment_generate(cli::Command parent);
cli::Command augment_bulk(cli::Command parent);

// Every id a reader asked for, in order; lets a test hold the readers against the declarations.
using ReadTrace = std::vector<std::string>;

// Reads the chosen command out of the root's matches (which it empties of what it reads).
std::expected<CliCommand, cli::ReaderError> from_arg_matches(cli::Matches& root,
                                                             ReadTrace* trace = nullptr);

struct Cli {
  bool verbose = false;
  CliCommand command;
  bool operator==(const Cli&) const = default;
};

// Builds the tree, matches `args` (the words after the program name) and reads the records;
// on help, version or any usage error returns how the process must end.
std::expected<Cli, cli::Exit> try_parse(std::string_view bin_name,
                                        const std::vector<std::string>& args);

}  // namespace keldplus
