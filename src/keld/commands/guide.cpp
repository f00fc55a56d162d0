// keld guide: prints the fixed getting-started guide (launching the desktop application, creating
// a project, running commands with its secrets, exporting them, common commands and tips). Reads
// nothing, cannot fail.

#include "console/output.hpp"
#include "keld/commands/commands.hpp"

namespace keld::commands {

// Writes one fixed text and returns success; it takes no arguments and reads nothing.
Outcome guide() {
  // The \x1b[4m sequences underline headings, \x1b[32m makes the example commands green and
  // \x1b[0m ends either. The box's three lines are padded to one width, so a changed title needs
  // its spaces re-counted before the closing ║. The commands listed must match the real ones and
  // their flags, since nothing checks them.
  console::out(
    "\n"
    "╔══════════════════════════════════════════════════════════════╗\n"
    "║           KELDRIS - Getting Started Guide                    ║\n"
    "╚══════════════════════════════════════════════════════════════╝\n"
    "\n"
    "\x1b[4mSTEP 1: Launch the Desktop App\x1b[0m\n"
    "\n"
    "  Make sure the Keldris desktop application is running.\n"
    "  The CLI communicates with the desktop app to fetch secrets.\n"
    "\n"
    "\x1b[4mSTEP 2: Create a Project\x1b[0m\n"
    "\n"
    "  In the desktop app:\n"
    "  1. Click the '+' button next to \"Projects\"\n"
    "  2. Enter a project name (e.g., \"my-api\")\n"
    "  3. Add your secrets (key-value pairs)\n"
    "\n"
    "\x1b[4mSTEP 3: Run Commands with Secrets\x1b[0m\n"
    "\n"
    "  Use the CLI to inject secrets into any command:\n"
    "\n"
    "  \x1b[32m$ keld run --project my-api -- npm start\x1b[0m\n"
    "  \x1b[32m$ keld run --project my-api -- python app.py\x1b[0m\n"
    "  \x1b[32m$ keld run --project my-api -- docker-compose up\x1b[0m\n"
    "\n"
    "\x1b[4mSTEP 4: Export Secrets (Optional)\x1b[0m\n"
    "\n"
    "  Export secrets to a .env file:\n"
    "\n"
    "  \x1b[32m$ keld export --project my-api > .env\x1b[0m\n"
    "\n"
    "\x1b[4mCOMMON COMMANDS\x1b[0m\n"
    "\n"
    "  keld status              Check connection to desktop app\n"
    "  keld projects            List available projects\n"
    "  keld run -p PROJECT      Inject secrets and run a command\n"
    "  keld export -p PROJECT   Export secrets to stdout\n"
    "  keld --help              Show all available commands\n"
    "\n"
    "\x1b[4mTIPS\x1b[0m\n"
    "\n"
    "  • Keep the desktop app running while using the CLI\n"
    "  • Use '--' to separate keld arguments from your command\n"
    "  • Secrets are injected as environment variables\n"
    "  • Never commit .env files to version control!\n"
    "\n");
  // Nothing above can report an error, so the outcome is always success.
  return {};
}

}  // namespace keld::commands
