// The top-level command of keldplus and its 19 entries. The nested trees come from the
// augment_* builders; hook and config are declared here in place.

#include <utility>

#include "keldplus/cli.hpp"
#include "keldplus/tree_parts.hpp"
#include "product/constants.hpp"

namespace keldplus {
namespace {

using cli::Arg;
using cli::Command;
using cli::Kind;
using tree::bound_token;
using tree::group;

std::string root_after_help() {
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

Command run_command() {
  return {.name = "run",
          .aliases = {"r"},
          .about = "Run a command with secrets injected as environment variables",
          .args = {{.id = "project", .short_name = 'p', .required = true,
                    .help = "Project ID or name to fetch secrets from"},
                   {.id = "agent_share", .kind = Kind::Flag, .short_name = 'a',
                    .help = "Use Agent Share workspace (agent tokens only)"},
                   bound_token("Agent token for authentication (or KELDRIS_TOKEN env var)"),
                   {.id = "command", .kind = Kind::Positional, .required = true, .trailing = true,
                    .help = "The command and arguments to run"}}};
}

Command export_command() {
  std::vector<std::string> formats(kExportFormatNames.begin(), kExportFormatNames.end());
  return {.name = "export",
          .aliases = {"e"},
          .about = "Export secrets in various formats",
          .args = {{.id = "project", .short_name = 'p', .required = true,
                    .help = "Project ID or name to export secrets from"},
                   {.id = "format", .short_name = 'f', .type = cli::ValueType::Enum,
                    .possible_values = std::move(formats), .default_value = "env",
                    .help = "Output format (env, json, yaml, csv)"},
                   {.id = "agent_share", .kind = Kind::Flag, .short_name = 'a',
                    .help = "Use Agent Share workspace"},
                   bound_token("Agent token for authentication"),
                   {.id = "output", .short_name = 'o', .help = "Output to file instead of stdout"}}};
}

Command inject_command() {
  // -t belongs to --target here; the token keeps its long form and the variable only, so that
  // help never offers a -t that would not reach it.
  return {.name = "inject",
          .aliases = {"i"},
          .about = "Inject secrets into configuration files",
          .args = {{.id = "project", .short_name = 'p', .required = true,
                    .help = "Project ID or name to fetch secrets from"},
                   {.id = "target", .short_name = 't', .required = true,
                    .help = "Target file or service"},
                   {.id = "format", .short_name = 'f', .help = "Output format hint"},
                   {.id = "dry_run", .kind = Kind::Flag, .help = "Preview changes without writing"},
                   {.id = "agent_share", .kind = Kind::Flag, .short_name = 'a',
                    .help = "Use Agent Share workspace"},
                   bound_token("Agent token for authentication", 0)}};
}

Command mcp_server_command() {
  return {.name = "mcp-server",
          .aliases = {"mcp"},
          .about = "Start MCP server for AI agent integration",
          .args = {bound_token("Agent token for authentication"),
                   {.id = "transport", .default_value = "stdio",
                    .help = "Transport type: stdio or http"},
                   {.id = "bind", .default_value = "127.0.0.1:8080", .help = "HTTP bind address"},
                   {.id = "client", .short_name = 'c', .help = "Client identifier for compatibility"},
                   {.id = "cors", .kind = Kind::Flag, .help = "Enable CORS for HTTP transport"}}};
}

Command scan_command() {
  return {.name = "scan",
          .about = "Scan files for hardcoded secrets",
          .args = {{.id = "path", .short_name = 'p', .default_value = ".", .help = "Path to scan"},
                   {.id = "format", .short_name = 'f', .default_value = "text",
                    .help = "Output format"},
                   {.id = "staged", .kind = Kind::Flag, .help = "Only scan git staged files"},
                   {.id = "fail_on_found", .kind = Kind::Flag,
                    .help = "Fail with non-zero exit if secrets found"}}};
}

Command hook_command() {
  Command hook{.name = "hook",
               .subcommands = {{.name = "install",
                                .about = "Install pre-commit hook",
                                .args = {{.id = "strict", .kind = Kind::Flag,
                                          .help = "Enable strict mode (block commits with secrets)"}}},
                               {.name = "uninstall", .about = "Uninstall pre-commit hook"},
                               {.name = "status", .about = "Check hook installation status"}}};
  return group(std::move(hook), "Git hook management");
}

Command diff_command() {
  return {.name = "diff",
          .about = "Compare environments",
          .args = {{.id = "project", .short_name = 'p', .help = "Project ID or name"},
                   {.id = "env", .short_name = 'e', .append = true, .values_per_occurrence = 2,
                    .help = "Environment names to compare"},
                   {.id = "show_values", .kind = Kind::Flag, .help = "Show secret values"}}};
}

Command config_command() {
  Command config{
      .name = "config",
      .subcommands = {{.name = "show", .about = "Show current configuration"},
                      {.name = "set",
                       .about = "Set a configuration value",
                       .args = {{.id = "key", .kind = Kind::Positional, .required = true},
                                {.id = "value", .kind = Kind::Positional, .required = true}}},
                      {.name = "get",
                       .about = "Get a configuration value",
                       .args = {{.id = "key", .kind = Kind::Positional, .required = true}}},
                      {.name = "reset", .about = "Reset configuration to defaults"}}};
  return group(std::move(config), "Configuration management", {"cfg"});
}

Command health_command() {
  return {.name = "health",
          .about = "Run health checks",
          .args = {{.id = "format", .short_name = 'f', .default_value = "text",
                    .help = "Output format"}}};
}

Command projects_command() {
  return {.name = "projects",
          .about = "List available projects",
          .args = {{.id = "agent_share", .kind = Kind::Flag, .short_name = 'a',
                    .help = "Use Agent Share workspace"},
                   bound_token("Agent token for authentication")}};
}

}  // namespace

Command build_cli() {
  Command root{
      .name = std::string(product::kCommandWord),
      .about = "Keldris CLI - Secure secrets management and agent workspace",
      .version = std::string(product::kVersion),
      .subcommand_required = true,
      .help_when_bare = true,
      .args = {{.id = "verbose", .kind = Kind::Flag, .short_name = 'v', .global = true,
                .help = "Global verbose output"}},
      .subcommands =
          {run_command(),
           export_command(),
           inject_command(),
           group(augment_agent_share({.name = "agent-share"}), "Agent Share workspace management",
                 {"as"}),
           group(augment_password({.name = "password"}), "Password management (Agent Share)",
                 {"pw"}),
           group(augment_secret({.name = "secret"}), "Secret management within projects", {"s"}),
           group(augment_project({.name = "project"}), "Project management", {"proj"}),
           group(augment_env({.name = "env"}), "Environment/file management"),
           mcp_server_command(),
           scan_command(),
           hook_command(),
           group(augment_generate({.name = "generate"}), "Generate passwords, UUIDs, tokens"),
           diff_command(),
           config_command(),
           health_command(),
           {.name = "status", .about = "Display connection status"},
           projects_command(),
           {.name = "guide", .about = "Interactive getting started guide"},
           group(augment_bulk({.name = "bulk"}), "Bulk operations (import/export)")},
      .after_help = root_after_help(),
  };
  return cli::build_tree(std::move(root));
}

}  // namespace keldplus
