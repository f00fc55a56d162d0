#include "keldplus/cli.hpp"
#include "keldplus/tree_parts.hpp"

namespace keldplus {

using cli::Command;
using cli::Kind;

cli::Command augment_project(Command parent) {
  parent.subcommands.push_back(
      {.name = "list",
       .about = "List all projects",
       .args = {tree::bound_token("Agent token (for Agent Share only view)"),
                {.id = "agent_share", .kind = Kind::Flag, .short_name = 'a',
                 .help = "Show only Agent Share projects"},
                {.id = "format", .short_name = 'f', .default_value = "table",
                 .help = "Output format"}}});
  parent.subcommands.push_back(
      {.name = "create",
       .about = "Create a new project",
       .args = {{.id = "name", .kind = Kind::Positional, .required = true, .help = "Project name"},
                {.id = "description", .short_name = 'd', .help = "Project description"},
                {.id = "agent_share", .kind = Kind::Flag, .short_name = 'a',
                 .help = "Add to Agent Share"}}});
  parent.subcommands.push_back(
      {.name = "get",
       .about = "Get project details",
       .args = {{.id = "id", .kind = Kind::Positional, .required = true,
                 .help = "Project ID or name"},
                tree::bound_token("Agent token")}});
  parent.subcommands.push_back(
      {.name = "delete",
       .about = "Delete a project",
       .args = {{.id = "id", .kind = Kind::Positional, .required = true,
                 .help = "Project ID or name"},
                {.id = "yes", .kind = Kind::Flag, .short_name = 'y', .help = "Skip confirmation"}}});
  return parent;
}

}  // namespace keldplus
