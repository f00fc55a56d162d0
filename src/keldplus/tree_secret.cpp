/*
 * Builds the `secret` command group (alias `s`) for listing, reading, setting and deleting the
 * secrets of a project's environment file. It binds options to args::secret structs and records
 * the choice through args::Secret::action. Every subcommand takes the required --project and the
 * token option. List leaves --env-file optional, while get, set and delete require it together
 * with a positional key.
 */
#include "keldplus/tree_parts.hpp"

namespace keldplus::tree {
namespace {

// The secret's name as a required positional, shared by get, set and delete, so the form is
// `secret get -p P -e E KEY`.
cli::Arg key_positional(cli::Field field) {
  return {.id = "key", .field = std::move(field), .kind = cli::Kind::Positional,
          .required = true, .help = "Secret key name"};
}

}  // namespace

cli::Command secret_command() {
  using namespace args::secret;
  cli::Command secret{.name = "secret", .record = cli::record(&args::Secret::action)};
  secret.subcommands.push_back(
      {.name = "list",
       .about = "List secrets in a project/environment",
       .args = {project_option(&List::project), env_file_option(&List::env_file, false),
                bound_token(&List::token, "Agent token"),
                {.id = "format", .field = &List::format, .short_name = 'f',
                 .default_value = "table", .help = "Output format"}}});
  // Get can copy the value to the clipboard with -c; that letter does not clash with the -p, -e
  // and -t supplied by the shared helpers.
  secret.subcommands.push_back(
      {.name = "get",
       .about = "Get a specific secret",
       .args = {project_option(&Get::project), env_file_option(&Get::env_file, true),
                key_positional(&Get::key), bound_token(&Get::token, "Agent token"),
                {.id = "copy", .field = &Get::copy, .short_name = 'c',
                 .help = "Copy to clipboard"}}});
  // -v is --value here; the global verbose flag stays reachable as --verbose.
  secret.subcommands.push_back(
      {.name = "set",
       .about = "Set/create a secret",
       .args = {project_option(&Set::project), env_file_option(&Set::env_file, true),
                key_positional(&Set::key),
                {.id = "value", .field = &Set::value, .short_name = 'v',
                 .help = "Secret value (prompt if not provided)"},
                bound_token(&Set::token, "Agent token"),
                {.id = "stdin", .field = &Set::stdin, .help = "Read value from stdin"}}});
  secret.subcommands.push_back(
      {.name = "delete",
       .about = "Delete a secret",
       .args = {project_option(&Delete::project), env_file_option(&Delete::env_file, true),
                key_positional(&Delete::key),
                {.id = "yes", .field = &Delete::yes, .short_name = 'y',
                 .help = "Skip confirmation"},
                bound_token(&Delete::token, "Agent token")}});
  return group(std::move(secret), "Secret management within projects", {"s"});
}

}  // namespace keldplus::tree
