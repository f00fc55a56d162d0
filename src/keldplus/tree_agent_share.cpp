#include "keldplus/cli.hpp"
#include "keldplus/tree_parts.hpp"

namespace keldplus {

using cli::Command;
using cli::Kind;

cli::Command augment_agent_share(Command parent) {
  // `list` declares its own `verbose`, so the global flag is not copied into it: after `list`,
  // --verbose is this flag and -v is not an option.
  parent.subcommands.push_back(
      {.name = "list",
       .about = "List projects in Agent Share workspace",
       .args = {tree::bound_token("Agent token (or KELDRIS_TOKEN env var)"),
                {.id = "format", .short_name = 'f', .default_value = "table",
                 .help = "Output format"},
                {.id = "verbose", .kind = Kind::Flag,
                 .help = "Show all details including description"}}});
  // The token of `add` is the desktop application's connection token, never an agent token
  // from the environment.
  parent.subcommands.push_back(
      {.name = "add",
       .about = "Add a project to Agent Share",
       .args = {{.id = "project", .short_name = 'p', .required = true, .help = "Project ID or name"},
                {.id = "name", .short_name = 'n', .help = "Display name in Agent Share"},
                {.id = "description", .short_name = 'd', .help = "Description"},
                {.id = "token", .short_name = 't', .help = "Desktop app connection token"}}});
  parent.subcommands.push_back(
      {.name = "remove",
       .about = "Remove a project from Agent Share",
       .args = {{.id = "project", .short_name = 'p', .required = true, .help = "Project ID or name"},
                {.id = "yes", .kind = Kind::Flag, .short_name = 'y', .help = "Skip confirmation"}}});
  parent.subcommands.push_back({.name = "status", .about = "Show Agent Share configuration"});
  parent.subcommands.push_back(
      {.name = "init",
       .about = "Initialize Agent Share workspace",
       .args = {{.id = "force", .kind = Kind::Flag,
                 .help = "Force reinitialize if already exists"}}});
  return parent;
}

}  // namespace keldplus
