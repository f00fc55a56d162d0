#include "keld/cli.hpp"

#include "cli/parser.hpp"
#include "cli/reader.hpp"
#include "keld/help_texts.hpp"
#include "platform/program_name.hpp"
#include "product/constants.hpp"

namespace keld {
namespace {

using cli::Arg;
using cli::Command;
using cli::Kind;
using cli::ValueType;

Arg format_option(const char* default_value, const char* help) {
  return {.id = "format", .short_name = 'f', .default_value = default_value, .help = help};
}

Command run_command() {
  return {.name = "run",
          .about = "Run a command with secrets injected as environment variables",
          .args = {{.id = "project", .short_name = 'p', .required = true,
                    .help = "Project ID or name to fetch secrets from"},
                   {.id = "command", .kind = Kind::Positional, .required = true, .trailing = true,
                    .help = "The command and arguments to run"}},
          .after_help = help_texts::kRun};
}

Command export_command() {
  return {.name = "export",
          .about = "Export secrets in .env format to stdout",
          .args = {{.id = "project", .short_name = 'p', .required = true,
                    .help = "Project ID or name to export secrets from"},
                   format_option("env", "Output format (env, json, yaml)")},
          .after_help = help_texts::kExport};
}

Command inject_command() {
  return {
      .name = "inject",
      .about = "Inject secrets into configuration files (docker-compose, terraform, kubernetes, etc.)",
      .args = {{.id = "project", .short_name = 'p', .required = true,
                .help = "Project ID or name to fetch secrets from"},
               {.id = "target", .short_name = 't', .required = true,
                .help = "Target file or service (docker-compose.yml, terraform.tfvars, "
                        "k8s-secrets.yaml, github, vercel, aws)"},
               {.id = "format", .short_name = 'f',
                .help = "Output format hint (docker, terraform, k8s, github, vercel, aws, file)"},
               {.id = "repo", .help = "GitHub repository (owner/repo) for github target"},
               {.id = "vercel_project", .help = "Vercel project name/ID for vercel target"},
               {.id = "aws_secret", .help = "AWS secret name for aws target"},
               {.id = "dry_run", .kind = Kind::Flag, .help = "Preview changes without writing"},
               {.id = "namespace", .default_value = "default",
                .help = "Kubernetes namespace (default: default)"},
               {.id = "secret_name", .help = "Kubernetes secret name"}},
      .after_help = help_texts::kInject};
}

Command mcp_command() {
  return {.name = "mcp",
          .about = "Start MCP (Model Context Protocol) server for AI agent integration",
          .args = {{.id = "token", .short_name = 't', .env = std::string(product::kTokenVariable),
                    .help = "Agent token for authentication (can also use KELDRIS_TOKEN env var)"},
                   {.id = "db_path", .help = "Path to database file (defaults to app data directory)"},
                   {.id = "transport", .default_value = "stdio", .help = "Transport type: stdio or http"},
                   {.id = "bind", .default_value = "127.0.0.1:8080",
                    .help = "HTTP bind address (for HTTP transport)"},
                   {.id = "client", .short_name = 'c', .help = "Client identifier for better compatibility"},
                   {.id = "cors", .kind = Kind::Flag,
                    .help = "Enable CORS (for HTTP transport with web clients)"}},
          .after_help = help_texts::mcp()};
}

Command scan_command() {
  return {.name = "scan",
          .about = "Scan files for hardcoded secrets and credentials",
          .args = {{.id = "path", .short_name = 'p', .default_value = ".",
                    .help = "Path to scan (default: current directory)"},
                   format_option("text", "Output format (text, json)"),
                   {.id = "staged", .kind = Kind::Flag, .help = "Only scan git staged files"},
                   {.id = "entropy_threshold", .type = ValueType::F64, .default_value = "0.75",
                    .help = "Minimum entropy threshold for generic secrets (0.0-1.0)"},
                   {.id = "fail_on_found", .kind = Kind::Flag,
                    .help = "Fail with non-zero exit code if secrets found"}},
          .after_help = help_texts::kScan};
}

Command hook_command() {
  return {.name = "hook",
          .about = "Install git pre-commit hook for secret detection",
          .subcommand_required = true,
          .help_when_bare = true,
          .subcommands = {{.name = "install",
                           .about = "Install pre-commit hook",
                           .args = {{.id = "strict", .kind = Kind::Flag,
                                     .help = "Enable strict mode (block commits with secrets)"}}},
                          {.name = "uninstall", .about = "Uninstall pre-commit hook"},
                          {.name = "status", .about = "Check hook installation status"}},
          .after_help = help_texts::kHook};
}

Command diff_command() {
  return {.name = "diff",
          .about = "Compare secrets between environments",
          .args = {{.id = "project", .short_name = 'p', .help = "Project ID or name"},
                   {.id = "env", .short_name = 'e', .append = true,
                    .help = "Environment names to compare (specify twice)"},
                   format_option("text", "Output format (text, json)"),
                   {.id = "show_values", .kind = Kind::Flag, .help = "Show secret values (careful!)"}},
          .after_help = help_texts::kDiff};
}

Command generate_command() {
  Command password{
      .name = "password",
      .about = "Generate a secure random password",
      .args = {{.id = "length", .short_name = 'l', .type = ValueType::U64, .default_value = "32",
                .help = "Password length (default: 32)"},
               {.id = "alphanumeric", .kind = Kind::Flag, .short_name = 'a',
                .help = "Use only alphanumeric characters (no special chars)"},
               {.id = "secure", .kind = Kind::Flag, .short_name = 's', .default_value = "true",
                .help = "Include at least one uppercase, lowercase, number, and special char"},
               {.id = "verbose", .kind = Kind::Flag, .short_name = 'v',
                .help = "Show password strength and metadata"}}};
  Command uuid{.name = "uuid",
               .about = "Generate a UUID v4",
               .args = {{.id = "format", .short_name = 'f', .default_value = "standard",
                         .help = "Output format (standard, compact, urn)"},
                        {.id = "count", .short_name = 'n', .type = ValueType::U64,
                         .default_value = "1", .help = "Generate multiple UUIDs"}}};
  Command jwt{.name = "jwt",
              .about = "Generate a JWT token (for testing purposes)",
              .args = {{.id = "subject", .short_name = 's', .default_value = "test-user",
                        .help = "Subject claim"},
                       {.id = "issuer", .short_name = 'i', .default_value = "keldris-cli",
                        .help = "Issuer claim"},
                       {.id = "expire_hours", .short_name = 'e', .type = ValueType::I64,
                        .default_value = "24", .help = "Token expiration in hours (default: 24)"},
                       {.id = "claims", .short_name = 'c', .help = "Additional claims as JSON"},
                       {.id = "secret", .help = "Secret key for signing (default: random test key)"}}};
  return {.name = "generate",
          .about = "Generate passwords, UUIDs, and JWT tokens",
          .subcommand_required = true,
          .help_when_bare = true,
          .subcommands = {std::move(password), std::move(uuid), std::move(jwt)},
          .after_help = help_texts::kGenerate};
}

Command health_command() {
  return {.name = "health",
          .about = "Run health checks and diagnostics",
          .args = {format_option("text", "Output format (text, json)")},
          .after_help = help_texts::kHealth};
}

Command ssh_command() {
  return {.name = "ssh",
          .about = "SSH agent management \u2014 start, stop, and manage keys",
          .subcommand_required = true,
          .help_when_bare = true,
          .subcommands = {{.name = "start", .about = "Start the SSH agent server"},
                          {.name = "stop", .about = "Stop the SSH agent server"},
                          {.name = "status", .about = "Show SSH agent status and socket path"},
                          {.name = "list-keys", .about = "List SSH keys available to the agent"}},
          .after_help = help_texts::kSsh};
}

Command doctor_command() {
  return {.name = "doctor",
          .about = "Run comprehensive diagnostics on vault, sync, and agent",
          .args = {format_option("text", "Output format (text, json)")},
          .after_help = help_texts::kDoctor};
}

std::expected<args::HookCommands, cli::ReaderError> read_hook(cli::Matches& m) {
  return cli::read_level<args::HookCommands>(
      m, [](const std::string& name, cli::Matches&, cli::FieldReader& r) -> std::optional<args::HookCommands> {
        if (name == "install") return args::HookInstall{.strict = r.flag("strict")};
        if (name == "uninstall") return args::HookUninstall{};
        if (name == "status") return args::HookStatus{};
        return std::nullopt;
      });
}

std::expected<args::SshCommands, cli::ReaderError> read_ssh(cli::Matches& m) {
  return cli::read_level<args::SshCommands>(
      m, [](const std::string& name, cli::Matches&, cli::FieldReader&) -> std::optional<args::SshCommands> {
        if (name == "start") return args::SshStart{};
        if (name == "stop") return args::SshStop{};
        if (name == "status") return args::SshStatus{};
        if (name == "list-keys") return args::SshListKeys{};
        return std::nullopt;
      });
}

std::expected<args::GenerateCommands, cli::ReaderError> read_generate(cli::Matches& m) {
  return cli::read_level<args::GenerateCommands>(
      m, [](const std::string& name, cli::Matches&, cli::FieldReader& r) -> std::optional<args::GenerateCommands> {
        if (name == "password") {
          args::GeneratePassword p;
          p.length = r.u64("length");
          p.alphanumeric = r.flag("alphanumeric");
          p.secure = r.flag("secure");
          p.verbose = r.flag("verbose");
          return p;
        }
        if (name == "uuid") {
          args::GenerateUuid u;
          u.format = r.text("format");
          u.count = r.u64("count");
          return u;
        }
        if (name == "jwt") {
          args::GenerateJwt j;
          j.subject = r.text("subject");
          j.issuer = r.text("issuer");
          j.expire_hours = r.i64("expire_hours");
          j.claims = r.optional_text("claims");
          j.secret = r.optional_text("secret");
          return j;
        }
        return std::nullopt;
      });
}

std::optional<Commands> read_command(const std::string& name, cli::Matches& m, cli::FieldReader& r) {
  if (name == "run") {
    args::Run a;
    a.project = r.text("project");
    a.command = r.texts("command");
    return a;
  }
  if (name == "export") {
    args::Export a;
    a.project = r.text("project");
    a.format = r.text("format");
    return a;
  }
  if (name == "inject") {
    args::Inject a;
    a.project = r.text("project");
    a.target = r.text("target");
    a.format = r.optional_text("format");
    a.repo = r.optional_text("repo");
    a.vercel_project = r.optional_text("vercel_project");
    a.aws_secret = r.optional_text("aws_secret");
    a.dry_run = r.flag("dry_run");
    a.namespace_ = r.text("namespace");
    a.secret_name = r.optional_text("secret_name");
    return a;
  }
  if (name == "guide") return args::Guide{};
  if (name == "status") return args::Status{};
  if (name == "projects") return args::Projects{};
  if (name == "mcp") {
    args::Mcp a;
    a.token = r.optional_text("token");
    a.db_path = r.optional_text("db_path");
    a.transport = r.text("transport");
    a.bind = r.text("bind");
    a.client = r.optional_text("client");
    a.cors = r.flag("cors");
    return a;
  }
  if (name == "scan") {
    args::Scan a;
    a.path = r.text("path");
    a.format = r.text("format");
    a.staged = r.flag("staged");
    a.entropy_threshold = r.f64("entropy_threshold");
    a.fail_on_found = r.flag("fail_on_found");
    return a;
  }
  if (name == "hook") return args::Hook{r.nested(read_hook(m))};
  if (name == "diff") {
    args::Diff a;
    a.project = r.optional_text("project");
    a.env = r.texts("env");
    a.format = r.text("format");
    a.show_values = r.flag("show_values");
    return a;
  }
  if (name == "generate") return args::Generate{r.nested(read_generate(m))};
  if (name == "health") return args::Health{r.text("format")};
  if (name == "ssh") return args::Ssh{r.nested(read_ssh(m))};
  if (name == "doctor") return args::Doctor{r.text("format")};
  return std::nullopt;
}

}  // namespace

cli::Command Cli::command() {
  return cli::build_tree({
      .name = std::string(product::kCommandWord),
      .about = "Keldris CLI - Securely inject environment secrets",
      .version = std::string(product::kVersion),
      .subcommand_required = true,
      .help_when_bare = true,
      .subcommands = {run_command(), export_command(), inject_command(),
                      {.name = "guide", .about = "Display interactive getting started guide"},
                      {.name = "status", .about = "Check connection to the Keldris app"},
                      {.name = "projects", .about = "List available projects (requires app to be running)"},
                      mcp_command(), scan_command(), hook_command(), diff_command(),
                      generate_command(), health_command(), ssh_command(), doctor_command()},
      .after_help = help_texts::kRoot,
  });
}

std::expected<Cli, cli::ReaderError> Cli::from_matches(cli::Matches& matches) {
  auto commands = cli::read_level<Commands>(matches, read_command);
  if (!commands) return std::unexpected(commands.error());
  return Cli{std::move(*commands)};
}

std::expected<Cli, cli::Exit> Cli::try_parse(std::string_view bin_name,
                                             const std::vector<std::string>& args) {
  auto matches = cli::parse(command(), bin_name, args);
  if (!matches) return std::unexpected(std::move(matches.error()));
  auto parsed = from_matches(*matches);
  if (!parsed) return std::unexpected(cli::reader_error_exit(command(), bin_name, parsed.error()));
  return std::move(*parsed);
}

Cli Cli::parse(int argc, char** argv) {
  const std::string bin = platform::program_name(argc > 0 ? argv[0] : "keld");
  auto parsed = try_parse(bin, platform::arguments(argc, argv));
  if (!parsed) cli::exit_with(parsed.error());
  return std::move(*parsed);
}

}  // namespace keld
