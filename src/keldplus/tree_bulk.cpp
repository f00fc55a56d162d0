/*
 * Builds the `bulk` command group, whose `import` and `export` subcommands move a project's
 * secrets into and out of a file. Each option writes into a field of args::bulk::Import or Export,
 * and the chosen subcommand is recorded through args::Bulk::action. The helpers from
 * tree_parts.hpp supply the shared project, env-file and token options, and group() makes a bare
 * `bulk` require a subcommand and show its help.
 */
#include "keldplus/tree_parts.hpp"

namespace keldplus::tree {

// --format has no short form here: -f is the file.
cli::Command bulk_command() {
  using namespace args::bulk;
  cli::Command bulk{.name = "bulk", .record = cli::record(&args::Bulk::action)};
  bulk.subcommands.push_back(
      {.name = "import",
       .about = "Import secrets from file",
       .args = {project_option(&Import::project),
                env_file_option(&Import::env_file, true),
                {.id = "file", .field = &Import::file, .short_name = 'f', .required = true,
                 .help = "Input file path"},
                {.id = "format", .field = &Import::format, .default_value = "env",
                 .help = "File format (env, json, yaml, csv)"},
                bound_token(&Import::token, "Agent token"),
                {.id = "dry_run", .field = &Import::dry_run,
                 .help = "Dry run (preview without importing)"}}});
  // Import takes a required --env-file through env_file_option. Here export declares an optional
  // --env-file inline so that its help can say that leaving it out exports every file, which the
  // helper's fixed help text cannot say. Values stay masked unless include_values is set.
  bulk.subcommands.push_back(
      {.name = "export",
       .about = "Export all secrets to file",
       .args = {project_option(&Export::project),
                {.id = "env_file", .field = &Export::env_file, .short_name = 'e',
                 .help = "Environment file ID (optional, exports all if not specified)"},
                {.id = "file", .field = &Export::file, .short_name = 'f', .required = true,
                 .help = "Output file path"},
                {.id = "format", .field = &Export::format, .default_value = "env",
                 .help = "File format (env, json, yaml, csv)"},
                bound_token(&Export::token, "Agent token"),
                {.id = "include_values", .field = &Export::include_values,
                 .help = "Include secret values (default: masked)"}}});
  return group(std::move(bulk), "Bulk operations (import/export)");
}

}  // namespace keldplus::tree
