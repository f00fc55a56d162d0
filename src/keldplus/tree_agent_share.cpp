#include "keldplus/tree_parts.hpp"

namespace keldplus::tree {

cli::Command agent_share_command() {
  using namespace args::agent_share;
  cli::Command share{.name = "agent-share", .record = cli::record(&args::AgentShare::action)};
  // `list` declares its own `verbose`, so the global flag is not copied into it: after `list`,
  // --verbose is this flag and -v is not an option.
  share.subcommands.push_back(
      {.name = "list",
       .about = "List projects in Agent Share workspace",
       .args = {bound_token(&List::token, "Agent token (or KELDRIS_TOKEN env var)"),
                {.id = "format", .field = &List::format, .short_name = 'f',
                 .default_value = "table", .help = "Output format"},
                {.id = "verbose", .field = &List::verbose,
                 .help = "Show all details including description"}}});
  // The token of `add` is the desktop application's connection token, never an agent token
  // from the environment.
  share.subcommands.push_back(
      {.name = "add",
       .about = "Add a project to Agent Share",
       .args = {{.id = "project", .field = &Add::project, .short_name = 'p', .required = true,
                 .help = "Project ID or name"},
                {.id = "name", .field = &Add::name, .short_name = 'n',
                 .help = "Display name in Agent Share"},
                {.id = "description", .field = &Add::description, .short_name = 'd',
                 .help = "Description"},
                {.id = "token", .field = &Add::token, .short_name = 't',
                 .help = "Desktop app connection token"}}});
  share.subcommands.push_back(
      {.name = "remove",
       .about = "Remove a project from Agent Share",
       .args = {{.id = "project", .field = &Remove::project, .short_name = 'p', .required = true,
                 .help = "Project ID or name"},
                {.id = "yes", .field = &Remove::yes, .short_name = 'y',
                 .help = "Skip confirmation"}}});
  share.subcommands.push_back(
      {.name = "status", .record = cli::record<Status>(), .about = "Show Agent Share configuration"});
  share.subcommands.push_back(
      {.name = "init",
       .about = "Initialize Agent Share workspace",
       .args = {{.id = "force", .field = &Init::force,
                 .help = "Force reinitialize if already exists"}}});
  return group(std::move(share), "Agent Share workspace management", {"as"});
}

}  // namespace keldplus::tree
