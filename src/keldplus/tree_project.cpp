/*
 * Builds the `project` command group (alias `proj`) for listing, creating, reading and deleting
 * projects. It binds options to args::project structs and records the choice through
 * args::Project::action. Only list and get take the token option; create and delete declare none.
 */
#include "keldplus/tree_parts.hpp"

namespace keldplus::tree {

cli::Command project_command() {
  using namespace args::project;
  cli::Command project{.name = "project", .record = cli::record(&args::Project::action)};
  // In list, the token's help limits it to the Agent Share view, which is selected with -a. The
  // table format is the default.
  project.subcommands.push_back(
      {.name = "list",
       .about = "List all projects",
       .args = {bound_token(&List::token, "Agent token (for Agent Share only view)"),
                {.id = "agent_share", .field = &List::agent_share, .short_name = 'a',
                 .help = "Show only Agent Share projects"},
                {.id = "format", .field = &List::format, .short_name = 'f',
                 .default_value = "table", .help = "Output format"}}});
  // The project name is a required positional, and -a asks for the new project to be added to
  // Agent Share as well.
  project.subcommands.push_back(
      {.name = "create",
       .about = "Create a new project",
       .args = {{.id = "name", .field = &Create::name, .kind = cli::Kind::Positional,
                 .required = true, .help = "Project name"},
                {.id = "description", .field = &Create::description, .short_name = 'd',
                 .help = "Project description"},
                {.id = "agent_share", .field = &Create::agent_share, .short_name = 'a',
                 .help = "Add to Agent Share"}}});
  project.subcommands.push_back(
      {.name = "get",
       .about = "Get project details",
       .args = {{.id = "id", .field = &Get::id, .kind = cli::Kind::Positional, .required = true,
                 .help = "Project ID or name"},
                bound_token(&Get::token, "Agent token")}});
  // Delete accepts either an ID or a name, as get does, and -y skips its confirmation.
  project.subcommands.push_back(
      {.name = "delete",
       .about = "Delete a project",
       .args = {{.id = "id", .field = &Delete::id, .kind = cli::Kind::Positional,
                 .required = true, .help = "Project ID or name"},
                {.id = "yes", .field = &Delete::yes, .short_name = 'y',
                 .help = "Skip confirmation"}}});
  return group(std::move(project), "Project management", {"proj"});
}

}  // namespace keldplus::tree
