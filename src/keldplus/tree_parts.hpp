#pragma once
// Pieces that several keldplus tree declarations share, and the nested trees each declared in a
// file of its own.

#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "keldplus/args.hpp"
#include "product/constants.hpp"

namespace keldplus::tree {

// A `--token` option bound to the agent-token variable (short form -t unless `short_name` says
// otherwise).
inline cli::Arg bound_token(cli::Field field, const char* help, char short_name = 't') {
  return {.id = "token",
          .field = std::move(field),
          .short_name = short_name,
          .env = std::string(product::kTokenVariable),
          .help = help};
}

// The required `--project` (-p) of the secret, environment and bulk commands.
inline cli::Arg project_option(cli::Field field) {
  return {.id = "project", .field = std::move(field), .short_name = 'p', .required = true,
          .help = "Project ID"};
}

// The `--env-file` (-e) of the secret and bulk commands.
inline cli::Arg env_file_option(cli::Field field, bool required) {
  return {.id = "env_file", .field = std::move(field), .short_name = 'e', .required = required,
          .help = "Environment file ID"};
}

// A parent of a nested tree: a subcommand must be chosen, and bare it shows its own help.
inline cli::Command group(cli::Command built, const char* about,
                          std::vector<std::string> aliases = {}) {
  built.about = about;
  built.aliases = std::move(aliases);
  built.subcommand_required = true;
  built.help_when_bare = true;
  return built;
}

cli::Command agent_share_command();
cli::Command password_command();
cli::Command secret_command();
cli::Command project_command();
cli::Command env_command();
cli::Command generate_command();
cli::Command bulk_command();

}  // namespace keldplus::tree
