/*
 * Builds the command tree that the help and matching tests share. The root is "tool" with a
 * version, a required subcommand and a global -v. Below it, run has a hidden alias, a required
 * option, a flag, an environment-bound option and a trailing positional. export has an enum with a
 * default plus two options on the same short letter, diff takes two values per occurrence and a
 * u64, and get has a positional. A nested group is shown as help when bare.
 */
#pragma once
// A small tree with every kind of declaration the two programs use.

#include "cli/command.hpp"

namespace cli_test {

// Every call runs build_tree anew, so CLI_TEST_TOKEN is read at the time of the call.
inline cli::Command sample_tree() {
  using cli::Kind;
  return cli::build_tree({
      .name = "tool",
      .about = "Sample tool",
      .version = "1.2.3",
      .subcommand_required = true,
      .help_when_bare = true,
      .args = {{.id = "verbose", .kind = Kind::Flag, .short_name = 'v', .global = true,
                .help = "Global verbose output"}},
      .subcommands =
          {{.name = "run",
            .aliases = {"r"},
            .about = "Run a command",
            .args = {{.id = "project", .short_name = 'p', .required = true, .help = "Project"},
                     {.id = "agent_share", .kind = Kind::Flag, .short_name = 'a', .help = "Share"},
                     {.id = "token", .short_name = 't', .env = "CLI_TEST_TOKEN", .help = "Token"},
                     {.id = "command", .kind = Kind::Positional, .required = true, .trailing = true,
                      .help = "The command"}}},
           {.name = "export",
            .aliases = {"e"},
            .about = "Export values",
            .args = {{.id = "format", .short_name = 'f', .type = cli::ValueType::Enum,
                      .possible_values = {"env", "json", "yaml", "csv"}, .default_value = "env",
                      .help = "Format"},
                     {.id = "target", .short_name = 't', .help = "Target"},
                     {.id = "token", .short_name = 't', .env = "CLI_TEST_TOKEN", .help = "Token"}}},
           {.name = "diff",
            .about = "Compare",
            .args = {{.id = "env", .short_name = 'e', .append = true, .values_per_occurrence = 2,
                      .help = "Environments"},
                     {.id = "count", .short_name = 'n', .type = cli::ValueType::U64,
                      .default_value = "1", .help = "Count"}}},
           {.name = "get",
            .about = "Get one entry",
            .args = {{.id = "id", .kind = Kind::Positional, .required = true, .help = "Entry id"},
                     {.id = "copy", .kind = Kind::Flag, .short_name = 'c', .help = "Copy"},
                     {.id = "folder", .help = "Folder"}}},
           {.name = "group",
            .about = "A group",
            .subcommand_required = true,
            .help_when_bare = true,
            .subcommands = {{.name = "list",
                             .about = "List",
                             .args = {{.id = "verbose", .kind = Kind::Flag, .help = "Show more"}}},
                            {.name = "set",
                             .about = "Set",
                             .args = {{.id = "value", .short_name = 'v', .help = "Value"}}}}}},
  });
}

}  // namespace cli_test
