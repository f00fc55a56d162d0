/*
 * Declares the keld command line as data: one helper per subcommand returns a cli::Command whose
 * arguments point, by member pointer, at the field of an args record they fill, with defaults
 * written as text and a help text appended after the generated one. Cli::tree gathers them under
 * the root command, which carries the product's command word and version, and hands the whole to
 * cli::build_tree. Nothing here keeps state between calls: from_matches and try_parse each build a
 * fresh tree and leave the matching and the filling of records to cli::read and cli::parse_into.
 */
#include "keld/cli.hpp"

#include "cli/reader.hpp"
#include "keld/help_texts.hpp"
#include "product/constants.hpp"

namespace keld {
namespace {

using cli::Arg;
using cli::Command;
using cli::Kind;
using namespace args;  // the records

// The one shape of --format shared by export, scan, diff, health and doctor: long id "format",
// short -f, with the caller's field, default and help; inject writes its own because its format
// has no default.
Arg format_option(cli::Field field, const char* default_value, const char* help) {
  // The field arrives by value and is moved into the Arg.
  return {.id = "format", .field = std::move(field), .short_name = 'f',
          .default_value = default_value, .help = help};
}

// Both arguments are required. The command is a positional marked trailing, so it takes the
// program to run together with its arguments.
Command run_command() {
  return {.name = "run",
          .about = "Run a command with secrets injected as environment variables",
          .args = {{.id = "project", .field = &Run::project, .short_name = 'p', .required = true,
                    .help = "Project ID or name to fetch secrets from"},
                   {.id = "command", .field = &Run::command, .kind = Kind::Positional, .required = true, .trailing = true,
                    .help = "The command and arguments to run"}},
          .after_help = help_texts::kRun};
}

// With no --format given, the record's format gets "env".
Command export_command() {
  return {.name = "export",
          .about = "Export secrets in .env format to stdout",
          .args = {{.id = "project", .field = &Export::project, .short_name = 'p', .required = true,
                    .help = "Project ID or name to export secrets from"},
                   format_option(&Export::format, "env", "Output format (env, json, yaml)")},
          .after_help = help_texts::kExport};
}

// Only project and target are required. The service options (repo, vercel_project, aws_secret) and
// secret_name have neither short name nor default, so they are given by long name or stay unset.
// The namespace is "default" when omitted.
Command inject_command() {
  return {
      .name = "inject",
      .about = "Inject secrets into configuration files (docker-compose, terraform, kubernetes, etc.)",
      .args = {{.id = "project", .field = &Inject::project, .short_name = 'p', .required = true,
                .help = "Project ID or name to fetch secrets from"},
               {.id = "target", .field = &Inject::target, .short_name = 't', .required = true,
                .help = "Target file or service (docker-compose.yml, terraform.tfvars, "
                        "k8s-secrets.yaml, github, vercel, aws)"},
               {.id = "format", .field = &Inject::format, .short_name = 'f',
                .help = "Output format hint (docker, terraform, k8s, github, vercel, aws, file)"},
               {.id = "repo", .field = &Inject::repo, .help = "GitHub repository (owner/repo) for github target"},
               {.id = "vercel_project", .field = &Inject::vercel_project, .help = "Vercel project name/ID for vercel target"},
               {.id = "aws_secret", .field = &Inject::aws_secret, .help = "AWS secret name for aws target"},
               {.id = "dry_run", .field = &Inject::dry_run, .help = "Preview changes without writing"},
               {.id = "namespace", .field = &Inject::namespace_, .default_value = "default",
                .help = "Kubernetes namespace (default: default)"},
               {.id = "secret_name", .field = &Inject::secret_name, .help = "Kubernetes secret name"}},
      .after_help = help_texts::kInject};
}

Command mcp_command() {
  return {.name = "mcp",
          .about = "Start MCP (Model Context Protocol) server for AI agent integration",
          .args = {{.id = "token", .field = &Mcp::token, .short_name = 't', .env = std::string(product::kTokenVariable),
                    .help = "Agent token for authentication (can also use KELDRIS_TOKEN env var)"},
                   {.id = "db_path", .field = &Mcp::db_path, .help = "Path to database file (defaults to app data directory)"},
                   {.id = "transport", .field = &Mcp::transport, .default_value = "stdio", .help = "Transport type: stdio or http"},
                   {.id = "bind", .field = &Mcp::bind, .default_value = "127.0.0.1:8080",
                    .help = "HTTP bind address (for HTTP transport)"},
                   {.id = "client", .field = &Mcp::client, .short_name = 'c', .help = "Client identifier for better compatibility"},
                   {.id = "cors", .field = &Mcp::cors,
                    .help = "Enable CORS (for HTTP transport with web clients)"}},
          .after_help = help_texts::mcp()};
}

// Every default is text, even the numeric threshold "0.75" and the path ".". When nothing is
// passed, the scan runs on the current directory with a 0.75 threshold and text output.
Command scan_command() {
  return {.name = "scan",
          .about = "Scan files for hardcoded secrets and credentials",
          .args = {{.id = "path", .field = &Scan::path, .short_name = 'p', .default_value = ".",
                    .help = "Path to scan (default: current directory)"},
                   format_option(&Scan::format, "text", "Output format (text, json)"),
                   {.id = "staged", .field = &Scan::staged, .help = "Only scan git staged files"},
                   {.id = "entropy_threshold", .field = &Scan::entropy_threshold, .default_value = "0.75",
                    .help = "Minimum entropy threshold for generic secrets (0.0-1.0)"},
                   {.id = "fail_on_found", .field = &Scan::fail_on_found,
                    .help = "Fail with non-zero exit code if secrets found"}},
          .after_help = help_texts::kScan};
}

// The hook command's own record is the member that holds whichever subcommand was chosen. Without
// one, the command is refused, and a bare `hook` shows help. install declares an argument and,
// like other commands with arguments, gives no .record. uninstall and status have no arguments and
// name their record type with cli::record<T>().
Command hook_command() {
  return {.name = "hook",
          .record = cli::record(&Hook::subcommand),
          .about = "Install git pre-commit hook for secret detection",
          .subcommand_required = true,
          .help_when_bare = true,
          .subcommands = {{.name = "install",
                           .about = "Install pre-commit hook",
                           .args = {{.id = "strict", .field = &HookInstall::strict,
                                     .help = "Enable strict mode (block commits with secrets)"}}},
                          {.name = "uninstall",
                           .record = cli::record<HookUninstall>(),
                           .about = "Uninstall pre-commit hook"},
                          {.name = "status",
                           .record = cli::record<HookStatus>(),
                           .about = "Check hook installation status"}},
          .after_help = help_texts::kHook};
}

// --env is an append option, so each occurrence adds a name to the list; `--env dev --env prod`
// gives two entries. Neither option is required here. The diff handler itself refuses unless
// exactly two environments and a project are present.
Command diff_command() {
  return {.name = "diff",
          .about = "Compare secrets between environments",
          .args = {{.id = "project", .field = &Diff::project, .short_name = 'p', .help = "Project ID or name"},
                   {.id = "env", .field = &Diff::env, .short_name = 'e', .append = true,
                    .help = "Environment names to compare (specify twice)"},
                   format_option(&Diff::format, "text", "Output format (text, json)"),
                   {.id = "show_values", .field = &Diff::show_values, .help = "Show secret values (careful!)"}},
          .after_help = help_texts::kDiff};
}

// The three generate subcommands are built as locals first and then moved into the parent's list.
Command generate_command() {
  // secure defaults to the text "true", so it is on unless turned off. length is 32 when -l is
  // absent.
  Command password{
      .name = "password",
      .about = "Generate a secure random password",
      .args = {{.id = "length", .field = &GeneratePassword::length, .short_name = 'l', .default_value = "32",
                .help = "Password length (default: 32)"},
               {.id = "alphanumeric", .field = &GeneratePassword::alphanumeric, .short_name = 'a',
                .help = "Use only alphanumeric characters (no special chars)"},
               {.id = "secure", .field = &GeneratePassword::secure, .short_name = 's', .default_value = "true",
                .help = "Include at least one uppercase, lowercase, number, and special char"},
               {.id = "verbose", .field = &GeneratePassword::verbose, .short_name = 'v',
                .help = "Show password strength and metadata"}}};
  // Without options, one UUID is produced in the standard format.
  Command uuid{.name = "uuid",
               .about = "Generate a UUID v4",
               .args = {{.id = "format", .field = &GenerateUuid::format, .short_name = 'f',
                         .default_value = "standard",
                         .help = "Output format (standard, compact, urn)"},
                        {.id = "count", .field = &GenerateUuid::count, .short_name = 'n',
                         .default_value = "1", .help = "Generate multiple UUIDs"}}};
  // Subject, issuer and expiry have defaults. claims and secret do not, so they stay unset when
  // omitted.
  Command jwt{.name = "jwt",
              .about = "Generate a JWT token (for testing purposes)",
              .args = {{.id = "subject", .field = &GenerateJwt::subject, .short_name = 's',
                        .default_value = "test-user",
                        .help = "Subject claim"},
                       {.id = "issuer", .field = &GenerateJwt::issuer, .short_name = 'i',
                        .default_value = "keldris-cli",
                        .help = "Issuer claim"},
                       {.id = "expire_hours", .field = &GenerateJwt::expire_hours, .short_name = 'e',
                        .default_value = "24", .help = "Token expiration in hours (default: 24)"},
                       {.id = "claims", .field = &GenerateJwt::claims, .short_name = 'c', .help = "Additional claims as JSON"},
                       {.id = "secret", .field = &GenerateJwt::secret, .help = "Secret key for signing (default: random test key)"}}};
  // The generate command's record holds the chosen subcommand. As with hook, one is required and a
  // bare `generate` shows help.
  return {.name = "generate",
          .record = cli::record(&Generate::subcommand),
          .about = "Generate passwords, UUIDs, and JWT tokens",
          .subcommand_required = true,
          .help_when_bare = true,
          .subcommands = {std::move(password), std::move(uuid), std::move(jwt)},
          .after_help = help_texts::kGenerate};
}

// The only option is format, which defaults to text.
Command health_command() {
  return {.name = "health",
          .about = "Run health checks and diagnostics",
          .args = {format_option(&Health::format, "text", "Output format (text, json)")},
          .after_help = help_texts::kHealth};
}

// All four SSH subcommands take no arguments, so each names its record type explicitly. The parent
// record holds the one chosen.
Command ssh_command() {
  return {.name = "ssh",
          .record = cli::record(&Ssh::subcommand),
          .about = "SSH agent management \u2014 start, stop, and manage keys",
          .subcommand_required = true,
          .help_when_bare = true,
          .subcommands = {{.name = "start",
                           .record = cli::record<SshStart>(),
                           .about = "Start the SSH agent server"},
                          {.name = "stop",
                           .record = cli::record<SshStop>(),
                           .about = "Stop the SSH agent server"},
                          {.name = "status",
                           .record = cli::record<SshStatus>(),
                           .about = "Show SSH agent status and socket path"},
                          {.name = "list-keys",
                           .record = cli::record<SshListKeys>(),
                           .about = "List SSH keys available to the agent"}},
          .after_help = help_texts::kSsh};
}

// The same single format option as health, also defaulting to text.
Command doctor_command() {
  return {.name = "doctor",
          .about = "Run comprehensive diagnostics on vault, sync, and agent",
          .args = {format_option(&Doctor::format, "text", "Output format (text, json)")},
          .after_help = help_texts::kDoctor};
}

}  // namespace

// The root's name and version come from product constants rather than literals. guide, status and
// projects take no arguments and are declared inline with their record types. A subcommand is
// required, and a bare invocation shows help.
cli::Command Cli::tree() {
  return cli::build_tree({
      .name = std::string(product::kCommandWord),
      .record = cli::record(&Cli::subcommand),
      .about = "Keldris CLI - Securely inject environment secrets",
      .version = std::string(product::kVersion),
      .subcommand_required = true,
      .help_when_bare = true,
      .subcommands = {run_command(), export_command(), inject_command(),
                      {.name = "guide",
                       .record = cli::record<Guide>(),
                       .about = "Display interactive getting started guide"},
                      {.name = "status",
                       .record = cli::record<Status>(),
                       .about = "Check connection to the Keldris app"},
                      {.name = "projects",
                       .record = cli::record<Projects>(),
                       .about = "List available projects (requires app to be running)"},
                      mcp_command(), scan_command(), hook_command(), diff_command(),
                      generate_command(), health_command(), ssh_command(), doctor_command()},
      .after_help = help_texts::kRoot,
  });
}

// The tree is built again here, so the matches must come from a tree of the same shape for
// cli::read to find its ids.
std::expected<Cli, cli::ReaderError> Cli::from_matches(cli::Matches& matches) {
  return cli::read<Cli>(tree(), matches);
}

// Builds, matches and reads in one call through cli::parse_into. The result is either the filled
// Cli or the Exit describing how the process ends.
std::expected<Cli, cli::Exit> Cli::try_parse(std::string_view bin_name,
                                             const std::vector<std::string>& args) {
  return cli::parse_into<Cli>(tree(), bin_name, args);
}

}  // namespace keld
