#include "cli/parser.hpp"
#include "cli/reader.hpp"
#include "keldplus/cli.hpp"

namespace keldplus {

std::expected<Cli, cli::Exit> try_parse(std::string_view bin_name,
                                        const std::vector<std::string>& args) {
  auto matches = cli::parse(build_cli(), bin_name, args);
  if (!matches) return std::unexpected(std::move(matches.error()));
  // A reader error is reported against a tree built afresh, as the first one belongs to the
  // parse that is over.
  auto command = from_arg_matches(*matches);
  if (!command) return std::unexpected(cli::reader_error_exit(build_cli(), bin_name, command.error()));
  cli::FieldReader root(*matches);
  const bool verbose = root.flag("verbose");
  if (root.error()) return std::unexpected(cli::reader_error_exit(build_cli(), bin_name, *root.error()));
  return Cli{verbose, std::move(*command)};
}

}  // namespace keldplus
