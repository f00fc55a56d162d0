/*
 * Builds the `env` command group for listing, creating and deleting a project's environment files.
 * Options are bound to fields of args::env::List, Create or Delete, and the selected subcommand is
 * stored through args::Env::action. Every subcommand takes the required --project and the token
 * option, which falls back to the token environment variable.
 */
#include "keldplus/tree_parts.hpp"

namespace keldplus::tree {

cli::Command env_command() {
  using namespace args::env;
  cli::Command env{.name = "env", .record = cli::record(&args::Env::action)};
  env.subcommands.push_back(
      {.name = "list",
       .about = "List environment files in a project",
       .args = {project_option(&List::project), bound_token(&List::token, "Agent token")}});
  env.subcommands.push_back(
      {.name = "create",
       .about = "Create a new environment file",
       .args = {project_option(&Create::project),
                {.id = "name", .field = &Create::name, .short_name = 'n', .required = true,
                 .help = "Environment name"},
                {.id = "file_name", .field = &Create::file_name, .short_name = 'f',
                 .required = true, .help = "File name (e.g., .env.production)"},
                bound_token(&Create::token, "Agent token")}});
  // Delete names the file by a positional ID instead of --env-file, so the form is `env delete -p
  // P ID`; -y asks to skip the confirmation.
  env.subcommands.push_back(
      {.name = "delete",
       .about = "Delete an environment file",
       .args = {project_option(&Delete::project),
                {.id = "env_file", .field = &Delete::env_file, .kind = cli::Kind::Positional,
                 .required = true, .help = "Environment file ID"},
                {.id = "yes", .field = &Delete::yes, .short_name = 'y',
                 .help = "Skip confirmation"},
                bound_token(&Delete::token, "Agent token")}});
  return group(std::move(env), "Environment/file management");
}

}  // namespace keldplus::tree
