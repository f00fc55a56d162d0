/*
 * Holds the fixed example and note blocks appended to each command's help, as raw string literals
 * with external linkage that the header declares. Only the MCP block is built at run time, by
 * putting an example token made from the system's token prefix into a template. Raw literals keep
 * every blank and line break as written, so any edit here changes the printed help byte for byte.
 */
#include "keld/help_texts.hpp"

#include "product/constants.hpp"

namespace keld::help_texts {

// Each block starts right after R"( and ends right before )", so it begins with its first heading
// and has no line feed at either end; the caller decides the spacing around it.
const char* const kRoot = R"(EXAMPLES:
    # Run a Node.js app with secrets injected
    keld run --project my-api -- npm start

    # Export secrets to stdout (pipe to file)
    keld export --project my-api > .env

    # Get quick start guide
    keld guide

GETTING STARTED:
    1. Launch the Keldris desktop app
    2. Create a project and add your secrets
    3. Use 'keld run' to inject secrets into your commands)";

const char* const kRun = R"(EXAMPLES:
    keld run --project backend-api -- npm start
    keld run --project my-app -- python app.py
    keld run --project frontend -- yarn dev)";

const char* const kExport = R"(EXAMPLES:
    keld export --project my-api              # Print to terminal
    keld export --project my-api > .env       # Save to file
    keld export --project my-api >> .env      # Append to file)";

// The targets and environment variables listed are text only, and nothing in this file checks them
// against the options inject accepts.
const char* const kInject = R"(EXAMPLES:
    # Docker Compose
    keld inject --project my-api --target docker-compose.yml

    # Terraform variables
    keld inject --project my-api --target terraform.tfvars

    # Kubernetes secrets manifest
    keld inject --project my-api --target k8s-secrets.yaml --format k8s

    # GitHub Actions secrets (uses GitHub API)
    keld inject --project my-api --target github --repo owner/repo

    # Vercel environment variables
    keld inject --project my-api --target vercel --vercel-project my-vercel-project

    # AWS Secrets Manager sync
    keld inject --project my-api --target aws --aws-secret my-secret-name

SUPPORTED TARGETS:
    docker      docker-compose.yml - injects into environment section
    terraform   *.tfvars - creates terraform variable definitions
    k8s         kubernetes secrets manifest (YAML)
    github      GitHub Actions secrets (requires GITHUB_TOKEN env var)
    vercel      Vercel environment variables (requires VERCEL_TOKEN env var)
    aws         AWS Secrets Manager (requires AWS credentials)
    file        Any file with ${VAR} placeholders

DRY RUN:
    Use --dry-run to preview changes without writing to file)";

namespace {
// Kept out of the header, so the raw placeholder never reaches a help screen. It is reached only
// through mcp(), which replaces each of its occurrences.
const char* const kMcpTemplate = R"(EXAMPLES:
    # Start MCP server with agent token (stdio transport)
    keld mcp --token <example-token>

    # Start MCP server with HTTP transport
    keld mcp --token <example-token> --http --bind 127.0.0.1:8080

    # Start MCP server reading token from environment
    KELDRIS_TOKEN=<example-token> keld mcp

    # Specify client for better compatibility
    keld mcp --token <example-token> --client claude-code

CONFIGURATION:
    Configure your IDE to use the MCP server:

    Claude Code (~/.claude/settings.local.json):
    {
      "mcpServers": {
        "keldris": {
          "command": "keld",
          "args": ["mcp"],
          "env": {
            "KELDRIS_TOKEN": "<example-token>"
          }
        }
      }
    }

    VS Code (.vscode/mcp.json):
    {
      "servers": {
        "keldris": {
          "command": "keld",
          "args": ["mcp"],
          "env": {
            "KELDRIS_TOKEN": "<example-token>"
          }
        }
      }
    }

    Cursor (Settings > MCP):
    {
      "mcpServers": {
        "keldris": {
          "command": "keld",
          "args": ["mcp", "--client", "cursor"]
        }
      }
    }

TRANSPORTS:
    --stdio              Use stdio transport (default, for local IDEs)
    --http               Use HTTP transport (for remote/cloud access)
    --bind <ADDR>        HTTP bind address (default: 127.0.0.1:8080)

SUPPORTED CLIENTS:
    claude-code, cursor, windsurf, vscode, openclaw)";
}  // namespace

// Builds a fresh copy on every call, and the template itself is never modified.
std::string mcp() {
  const std::string placeholder = "<example-token>";
  // The example token is the prefix followed by "xxx", so the examples show the prefix the system
  // expects, with a fixed tail.
  const std::string token = std::string(product::kAgentTokenPrefix) + "xxx";
  std::string text = kMcpTemplate;
  // Searching resumes just past the text just written, so replacement text is never searched again
  // and the loop ends even if the token contained the placeholder. With an empty prefix, the
  // 15-character placeholder found at 100 becomes the 3-character "xxx", and the next search
  // starts at 103.
  for (auto pos = text.find(placeholder); pos != std::string::npos;
       pos = text.find(placeholder, pos + token.size())) {
    text.replace(pos, placeholder.size(), token);
  }
  return text;
}

// The pattern families listed are prose for the reader; the patterns themselves come from the
// scanner's build_secret_patterns().
const char* const kScan = R"(EXAMPLES:
    # Scan current directory
    keld scan

    # Scan specific path
    keld scan --path ./src

    # Scan and output JSON
    keld scan --format json

    # Scan staged files only (for pre-commit)
    keld scan --staged

DETECTED PATTERNS:
    - API keys (AWS, Google, Azure, Stripe, etc.)
    - Private keys (RSA, EC, PGP)
    - Passwords in config files
    - Database connection strings
    - JWT tokens
    - OAuth tokens/secrets
    - Generic high-entropy strings)";

const char* const kHook = R"(EXAMPLES:
    # Install hook in current git repository
    keld hook install

    # Uninstall hook
    keld hook uninstall

    # Check if hook is installed
    keld hook status

BEHAVIOR:
    The pre-commit hook will:
    1. Scan staged files for hardcoded secrets
    2. Warn you about detected secrets
    3. Optionally offer to store in vault and replace with references
    4. Block commit if --strict mode is enabled)";

const char* const kDiff = R"(EXAMPLES:
    # Compare dev and prod environments
    keld diff --env dev --env prod

    # Compare with specific project
    keld diff --project my-api --env dev --env staging

    # Output as JSON
    keld diff --env dev --env prod --format json)";

const char* const kGenerate = R"(EXAMPLES:
    # Generate a secure password (default 32 chars)
    keld generate password

    # Generate password with specific length
    keld generate password --length 64

    # Generate password with only alphanumeric chars
    keld generate password --alphanumeric

    # Generate a UUID v4
    keld generate uuid

    # Generate a JWT token (for testing)
    keld generate jwt --subject "user123" --issuer "test"

OUTPUT FORMAT:
    By default, only the generated value is printed to stdout.
    Use --verbose for additional metadata.)";

// kHealth and kDoctor are separate blocks with overlapping check lists, so changing one does not
// change the other.
const char* const kHealth = R"(EXAMPLES:
    # Run all health checks
    keld health

    # Output as JSON for monitoring
    keld health --format json

CHECKS PERFORMED:
    - Desktop app connectivity
    - Database accessibility
    - Agent bridge status
    - System resources
    - Configuration validity)";

// Refers the user to 'keld ssh status', whose Socket line prints the path to set.
const char* const kSsh = R"(EXAMPLES:
    # Start the SSH agent
    keld ssh start

    # Check agent status
    keld ssh status

    # Stop the SSH agent
    keld ssh stop

    # List keys available to the agent
    keld ssh list-keys

ENVIRONMENT:
    Set SSH_AUTH_SOCK to the socket path shown by 'keld ssh status'
    to use the agent with ssh and git.)";

const char* const kDoctor = R"(EXAMPLES:
    # Run all diagnostic checks
    keld doctor

    # Output as JSON for automation
    keld doctor --format json

CHECKS PERFORMED:
    - Desktop app connectivity
    - Database integrity
    - SSH agent status
    - Sync backend connectivity
    - Configuration validity
    - Disk space for backups)";

}  // namespace keld::help_texts
