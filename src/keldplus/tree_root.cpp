// The top-level command of keldplus and its 19 entries. The nested trees are declared in the
// tree_*.cpp files; hook and config are declared here in place.

#include <utility>

#include "cli/reader.hpp"
#include "keldplus/cli.hpp"
#include "keldplus/tree_parts.hpp"
#include "product/constants.hpp"

namespace keldplus {
namespace {

using cli::Command;
using cli::Kind;
using tree::bound_token;
using tree::group;

// Builds the text shown after the root help: usage examples and a getting-started list. It is
// assembled at run time because the command word and the token prefix come from product constants,
// so the examples stay in step with them.
std::string root_after_help() {
  // A placeholder token, made of the agent-token prefix followed by "xxx", so the examples show
  // the token's shape without a real value.
  const std::string token = std::string(product::kAgentTokenPrefix) + "xxx";
  const std::string word(product::kCommandWord);
  return "EXAMPLES:\n"
         "    # Run a command with secrets injected\n"
         "    " + word + " run --project my-api -- npm start\n"
         "\n"
         "    # Export secrets to stdout (pipe to file)\n"
         "    " + word + " export --project my-api > .env\n"
         "\n"
         "    # List Agent Share projects (for AI agents)\n"
         "    " + word + " agent-share list --token " + token + "\n"
         "\n"
         "    # Manage passwords in Agent Share\n"
         "    " + word + " password list --token " + token + "\n"
         "    " + word + " password create --token " + token +
         " --name \"API Key\" --username admin\n"
         "\n"
         "    # Get quick start guide\n"
         "    " + word + " guide\n"
         "\n"
         "GETTING STARTED:\n"
         "    1. Launch the Keldris desktop app\n"
         "    2. Create a project and add your secrets\n"
         "    3. Use '" + word + " run' to inject secrets into your commands\n"
         "\n"
         "For more help, visit: https://keldris.app/docs\n";
}

// `run` (alias `r`) takes the command to start as a required positional marked trailing. The help
// example `run --project my-api -- npm start` relies on this to hand `npm` and `start` through as
// the command and its argument instead of reading them as options.
Command run_command() {
  using args::Run;
  return {.name = "run",
          .aliases = {"r"},
          .about = "Run a command with secrets injected as environment variables",
          .args = {{.id = "project", .field = &Run::project, .short_name = 'p', .required = true,
                    .help = "Project ID or name to fetch secrets from"},
                   {.id = "agent_share", .field = &Run::agent_share, .short_name = 'a',
                    .help = "Use Agent Share workspace (agent tokens only)"},
                   bound_token(&Run::token,
                               "Agent token for authentication (or KELDRIS_TOKEN env var)"),
                   {.id = "command", .field = &Run::command, .kind = Kind::Positional, .required = true, .trailing = true,
                    .help = "The command and arguments to run"}}};
}

// `export` (alias `e`) writes env format by default. With -o it writes to that file; otherwise, as
// its help says, it writes to stdout.
Command export_command() {
  using args::Export;
  return {.name = "export",
          .aliases = {"e"},
          .about = "Export secrets in various formats",
          .args = {{.id = "project", .field = &Export::project, .short_name = 'p',
                    .required = true, .help = "Project ID or name to export secrets from"},
                   {.id = "format", .field = &Export::format, .short_name = 'f',
                    .default_value = "env", .help = "Output format (env, json, yaml, csv)"},
                   {.id = "agent_share", .field = &Export::agent_share, .short_name = 'a',
                    .help = "Use Agent Share workspace"},
                   bound_token(&Export::token, "Agent token for authentication"),
                   {.id = "output", .field = &Export::output, .short_name = 'o',
                    .help = "Output to file instead of stdout"}}};
}

Command inject_command() {
  // -t belongs to --target here; the token keeps its long form and the variable only, so that
  // help never offers a -t that would not reach it.
  using args::Inject;
  // --target is required, and --format has no default, unlike export's, so the format is only a
  // hint when given.
  return {.name = "inject",
          .aliases = {"i"},
          .about = "Inject secrets into configuration files",
          .args = {{.id = "project", .field = &Inject::project, .short_name = 'p',
                    .required = true, .help = "Project ID or name to fetch secrets from"},
                   {.id = "target", .field = &Inject::target, .short_name = 't', .required = true,
                    .help = "Target file or service"},
                   {.id = "format", .field = &Inject::format, .short_name = 'f',
                    .help = "Output format hint"},
                   {.id = "dry_run", .field = &Inject::dry_run,
                    .help = "Preview changes without writing"},
                   {.id = "agent_share", .field = &Inject::agent_share, .short_name = 'a',
                    .help = "Use Agent Share workspace"},
                   bound_token(&Inject::token, "Agent token for authentication", 0)}};
}

Command mcp_server_command() {
  using args::McpServer;
  return {.name = "mcp-server",
          .aliases = {"mcp"},
          .about = "Start MCP server for AI agent integration",
          .args = {bound_token(&McpServer::token, "Agent token for authentication"),
                   {.id = "transport", .field = &McpServer::transport, .default_value = "stdio",
                    .help = "Transport type: stdio or http"},
                   {.id = "bind", .field = &McpServer::bind, .default_value = "127.0.0.1:8080",
                    .help = "HTTP bind address"},
                   {.id = "client", .field = &McpServer::client, .short_name = 'c',
                    .help = "Client identifier for compatibility"},
                   {.id = "cors", .field = &McpServer::cors,
                    .help = "Enable CORS for HTTP transport"}}};
}

// `scan` takes no project or token. --path defaults to the current directory ".", and
// fail_on_found asks for a non-zero exit when secrets are found.
Command scan_command() {
  using args::Scan;
  return {.name = "scan",
          .about = "Scan files for hardcoded secrets",
          .args = {{.id = "path", .field = &Scan::path, .short_name = 'p', .default_value = ".",
                    .help = "Path to scan"},
                   {.id = "format", .field = &Scan::format, .short_name = 'f',
                    .default_value = "text", .help = "Output format"},
                   {.id = "staged", .field = &Scan::staged, .help = "Only scan git staged files"},
                   {.id = "fail_on_found", .field = &Scan::fail_on_found,
                    .help = "Fail with non-zero exit if secrets found"}}};
}

// The hook subcommands are declared in place. Uninstall and status have no options and record
// their empty types with cli::record<T>(), so the choice is still stored.
Command hook_command() {
  namespace h = args::hook;
  Command hook{.name = "hook",
               .record = cli::record(&args::Hook::action),
               .subcommands = {{.name = "install",
                                .about = "Install pre-commit hook",
                                .args = {{.id = "strict", .field = &h::Install::strict,
                                          .help = "Enable strict mode (block commits with secrets)"}}},
                               {.name = "uninstall",
                                .record = cli::record<h::Uninstall>(),
                                .about = "Uninstall pre-commit hook"},
                               {.name = "status",
                                .record = cli::record<h::Status>(),
                                .about = "Check hook installation status"}}};
  return group(std::move(hook), "Git hook management");
}

// --env can be repeated and takes two values per occurrence. `-e staging production` names one
// pair, and a further -e adds another. --project is optional here, unlike in run, export and
// inject.
Command diff_command() {
  using args::Diff;
  return {.name = "diff",
          .about = "Compare environments",
          .args = {{.id = "project", .field = &Diff::project, .short_name = 'p',
                    .help = "Project ID or name"},
                   {.id = "env", .field = &Diff::env, .short_name = 'e', .append = true, .values_per_occurrence = 2,
                    .help = "Environment names to compare"},
                   {.id = "show_values", .field = &Diff::show_values,
                    .help = "Show secret values"}}};
}

// Set takes key and then value as two required positionals, in that order, so `config set K V`
// gives V for K. Show and reset have no arguments and record their empty types.
Command config_command() {
  namespace c = args::config;
  Command config{
      .name = "config",
      .record = cli::record(&args::Config::action),
      .subcommands = {{.name = "show",
                       .record = cli::record<c::Show>(),
                       .about = "Show current configuration"},
                      {.name = "set",
                       .about = "Set a configuration value",
                       .args = {{.id = "key", .field = &c::Set::key, .kind = Kind::Positional,
                                 .required = true},
                                {.id = "value", .field = &c::Set::value, .kind = Kind::Positional,
                                 .required = true}}},
                      {.name = "get",
                       .about = "Get a configuration value",
                       .args = {{.id = "key", .field = &c::Get::key, .kind = Kind::Positional,
                                 .required = true}}},
                      {.name = "reset",
                       .record = cli::record<c::Reset>(),
                       .about = "Reset configuration to defaults"}}};
  return group(std::move(config), "Configuration management", {"cfg"});
}

// Health has only --format, which defaults to "text".
Command health_command() {
  return {.name = "health",
          .about = "Run health checks",
          .args = {{.id = "format", .field = &args::Health::format, .short_name = 'f',
                    .default_value = "text",
                    .help = "Output format"}}};
}

// Lists projects at the top level; -a selects the Agent Share workspace, used together with the
// token.
Command projects_command() {
  using args::Projects;
  return {.name = "projects",
          .about = "List available projects",
          .args = {{.id = "agent_share", .field = &Projects::agent_share, .short_name = 'a',
                    .help = "Use Agent Share workspace"},
                   bound_token(&Projects::token, "Agent token for authentication")}};
}

}  // namespace

// Builds the whole command tree anew on each call, and both from_matches and try_parse call it
// again. The root requires a subcommand and shows help when bare. Its --verbose (-v) is global, so
// it is accepted after any subcommand that does not declare its own verbose or -v.
Command Cli::tree() {
  // Status and guide have no options, so they are written inline with cli::record<T>() instead of
  // through a builder function.
  Command root{
      .name = std::string(product::kCommandWord),
      .record = cli::record(&Cli::command),
      .about = "Keldris CLI - Secure secrets management and agent workspace",
      .version = std::string(product::kVersion),
      .subcommand_required = true,
      .help_when_bare = true,
      .args = {{.id = "verbose", .field = &Cli::verbose, .short_name = 'v', .global = true,
                .help = "Global verbose output"}},
      .subcommands =
          {run_command(),
           export_command(),
           inject_command(),
           tree::agent_share_command(),
           tree::password_command(),
           tree::secret_command(),
           tree::project_command(),
           tree::env_command(),
           mcp_server_command(),
           scan_command(),
           hook_command(),
           tree::generate_command(),
           diff_command(),
           config_command(),
           health_command(),
           {.name = "status", .record = cli::record<args::Status>(), .about = "Display connection status"},
           projects_command(),
           {.name = "guide", .record = cli::record<args::Guide>(), .about = "Interactive getting started guide"},
           tree::bulk_command()},
      .after_help = root_after_help(),
  };
  // The declaration goes through cli::build_tree, and its result is the tree that parsing and
  // reading use.
  return cli::build_tree(std::move(root));
}

std::expected<Cli, cli::ReaderError> Cli::from_matches(cli::Matches& matches) {
  // Reads a set of matches that has already been produced into a Cli, checked against a freshly
  // built tree. Failure comes back as a cli::ReaderError.
  return cli::read<Cli>(tree(), matches);
}

std::expected<Cli, cli::Exit> Cli::try_parse(std::string_view bin_name,
                                             const std::vector<std::string>& args) {
  // Parses the argument list straight into a Cli. Failure comes back as a cli::Exit value instead
  // of ending the process here.
  return cli::parse_into<Cli>(tree(), bin_name, args);
}

}  // namespace keldplus
