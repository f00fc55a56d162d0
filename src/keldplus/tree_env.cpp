#include "keldplus/cli.hpp"
#include "keldplus/tree_parts.hpp"

namespace keldplus {

using cli::Arg;
using cli::Command;
using cli::Kind;

cli::Command augment_env(Command parent) {
  const Arg project{.id = "project", .short_name = 'p', .required = true, .help = "Project ID"};
  parent.subcommands.push_back({.name = "list",
                                .about = "List environment files in a project",
                                .args = {project, tree::bound_token("Agent token")}});
  parent.subcommands.push_back(
      {.name = "create",
       .about = "Create a new environment file",
       .args = {project,
                {.id = "name", .short_name = 'n', .required = true, .help = "Environment name"},
                {.id = "file_name", .short_name = 'f', .required = true,
                 .help = "File name (e.g., .env.production)"},
                tree::bound_token("Agent token")}});
  parent.subcommands.push_back(
      {.name = "delete",
       .about = "Delete an environment file",
       .args = {project,
                {.id = "env_file", .kind = Kind::Positional, .required = true,
                 .help = "Environment file ID"},
                {.id = "yes", .kind = Kind::Flag, .short_name = 'y', .help = "Skip confirmation"},
                tree::bound_token("Agent token")}});
  return parent;
}

}  // namespace keldplus
