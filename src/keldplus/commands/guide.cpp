// guide: a fixed getting-started text.

#include <string>
#include <string_view>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "product/constants.hpp"

namespace keldplus::commands {
namespace {

// The text is wrapped in the ANSI underline-on and reset sequences, followed by a newline.
std::string underlined(std::string_view text) {
  return "\x1b[4m" + std::string(text) + "\x1b[0m\n";
}

// Two blanks, the command in green, padded so that command and blanks take 18 columns.
std::string command_row(std::string_view command, std::string_view description) {
  // Padding is counted from the command's own length, not the painted string's, because the colour
  // codes take no columns; "keld run" (8 characters) gets 10 blanks.
  std::string row = "  " + console::paint(console::kGreen, command);
  // A command of 18 characters or more gets no padding, which also keeps the unsigned subtraction
  // from wrapping around.
  row.append(command.size() < 18 ? 18 - command.size() : 0, ' ');
  return row + std::string(description) + "\n";
}

}  // namespace

Outcome guide() {
  // The box-drawing characters are multi-byte UTF-8, so the lines are aligned by columns on
  // screen, not by byte counts.
  std::string text =
      "\n"
      "╔══════════════════════════════════════════════════════════════╗\n"
      "║           KELDRIS CLI - Getting Started Guide                ║\n"
      "╚══════════════════════════════════════════════════════════════╝\n"
      "\n";
  text += underlined("CORE COMMANDS") + "\n";
  text += command_row("keld run", "Run commands with secrets injected");
  text += command_row("keld export", "Export secrets to various formats");
  text += command_row("keld inject", "Inject secrets into config files");
  text += command_row("keld scan", "Scan for hardcoded secrets");
  text += "\n" + underlined("AGENT SHARE COMMANDS") + "\n";
  text += command_row("keld agent-share", "Manage Agent Share workspace");
  text += command_row("keld password", "Manage passwords in Agent Share");
  text += command_row("keld secret", "Manage secrets in Agent Share");
  text += "\n" + underlined("EXAMPLES") + "\n";
  text +=
      "  # Run a Node.js app with secrets\n"
      "  $ keld run --project my-api -- npm start\n"
      "\n"
      "  # Export secrets to .env file\n"
      "  $ keld export --project my-api --output .env\n"
      "\n"
      "  # List Agent Share projects (for AI agents)\n"
      "  $ keld agent-share list --token " +
      std::string(product::kAgentTokenPrefix) +
      "xxx\n"
      "\n"
      "  # Create a password entry\n"
      "  $ keld password create --name \"API Key\" --username admin\n"
      "\n";
  // The whole guide is assembled first and written with a single call.
  console::out(text);
  return {};
}

}  // namespace keldplus::commands
