#include "keldplus/cli.hpp"
#include "keldplus/tree_parts.hpp"

namespace keldplus {

using cli::Arg;
using cli::Command;
using cli::Kind;

namespace {

Arg project_option() {
  return {.id = "project", .short_name = 'p', .required = true, .help = "Project ID"};
}

Arg env_file_option(bool required) {
  return {.id = "env_file", .short_name = 'e', .required = required, .help = "Environment file ID"};
}

Arg key_positional() {
  return {.id = "key", .kind = Kind::Positional, .required = true, .help = "Secret key name"};
}

}  // namespace

cli::Command augment_secret(Command parent) {
  parent.subcommands.push_back(
      {.name = "list",
       .about = "List secrets in a project/environment",
       .args = {project_option(), env_file_option(false), tree::bound_token("Agent token"),
                {.id = "format", .short_name = 'f', .default_value = "table",
                 .help = "Output format"}}});
  parent.subcommands.push_back(
      {.name = "get",
       .about = "Get a specific secret",
       .args = {project_option(), env_file_option(true), key_positional(),
                tree::bound_token("Agent token"),
                {.id = "copy", .kind = Kind::Flag, .short_name = 'c', .help = "Copy to clipboard"}}});
  // -v is --value here; the global verbose flag stays reachable as --verbose.
  parent.subcommands.push_back(
      {.name = "set",
       .about = "Set/create a secret",
       .args = {project_option(), env_file_option(true), key_positional(),
                {.id = "value", .short_name = 'v', .help = "Secret value (prompt if not provided)"},
                tree::bound_token("Agent token"),
                {.id = "stdin", .kind = Kind::Flag, .help = "Read value from stdin"}}});
  parent.subcommands.push_back(
      {.name = "delete",
       .about = "Delete a secret",
       .args = {project_option(), env_file_option(true), key_positional(),
                {.id = "yes", .kind = Kind::Flag, .short_name = 'y', .help = "Skip confirmation"},
                tree::bound_token("Agent token")}});
  return parent;
}

}  // namespace keldplus
