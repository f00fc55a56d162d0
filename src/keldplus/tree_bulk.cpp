#include "keldplus/cli.hpp"
#include "keldplus/tree_parts.hpp"

namespace keldplus {

using cli::Command;
using cli::Kind;

// --format has no short form here: -f is the file.
cli::Command augment_bulk(Command parent) {
  parent.subcommands.push_back(
      {.name = "import",
       .about = "Import secrets from file",
       .args = {{.id = "project", .short_name = 'p', .required = true, .help = "Project ID"},
                {.id = "env_file", .short_name = 'e', .required = true,
                 .help = "Environment file ID"},
                {.id = "file", .short_name = 'f', .required = true, .help = "Input file path"},
                {.id = "format", .default_value = "env",
                 .help = "File format (env, json, yaml, csv)"},
                tree::bound_token("Agent token"),
                {.id = "dry_run", .kind = Kind::Flag,
                 .help = "Dry run (preview without importing)"}}});
  parent.subcommands.push_back(
      {.name = "export",
       .about = "Export all secrets to file",
       .args = {{.id = "project", .short_name = 'p', .required = true, .help = "Project ID"},
                {.id = "env_file", .short_name = 'e',
                 .help = "Environment file ID (optional, exports all if not specified)"},
                {.id = "file", .short_name = 'f', .required = true, .help = "Output file path"},
                {.id = "format", .default_value = "env",
                 .help = "File format (env, json, yaml, csv)"},
                tree::bound_token("Agent token"),
                {.id = "include_values", .kind = Kind::Flag,
                 .help = "Include secret values (default: masked)"}}});
  return parent;
}

}  // namespace keldplus
