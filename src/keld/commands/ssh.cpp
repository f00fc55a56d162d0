// keld ssh start|stop|status|list-keys: the SSH agent belongs to the desktop application, so
// these print how to use it and, for status, whether its socket and SSH_AUTH_SOCK agree. They
// start, stop and read nothing themselves.

#include <string>
#include <variant>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/checks.hpp"
#include "keld/commands/commands.hpp"
#include "keld/commands/report_box.hpp"
#include "platform/app_data.hpp"

namespace keld::commands {
namespace {

using checks::AuthSock;

// Width and title indent shared by the two boxed headings, status and list-keys, so both boxes
// come out alike.
constexpr std::size_t kBoxWidth = 50;
constexpr std::size_t kTitleIndent = 14;

std::string cyan(std::string_view text) { return console::paint(console::kCyan, text); }

// start and list-keys cannot say anything useful without the desktop folder.
std::expected<bool, console::Failure> app_present() {
  // A missing app folder is a fatal stop. Otherwise desktop_app_present() decides, and false is
  // returned as a value for each caller to turn into its own message.
  if (!platform::app_folder()) return std::unexpected(console::fatal_stop("Could not find config dir"));
  return checks::desktop_app_present();
}

// Fails when the app is not present. Otherwise it prints the socket path as shell assignments for
// PowerShell and Git Bash, each inside double quotes.
Outcome start() {
  const auto present = app_present();
  if (!present) return std::unexpected(present.error());
  if (!*present) {
    return std::unexpected(console::failed(
        console::failure_line("Keldris app is not running.") +
        "\n  The SSH agent runs as part of the Keldris desktop app.\n"
        "  Please launch the desktop app and start the agent from Settings > SSH Agent.\n"));
  }
  // The folder comes from the environment: shown escaped, as every path.
  const std::string socket = console::terminal_safe(checks::ssh_agent_socket_text());
  console::outln(console::success_line("SSH Agent is managed by the Keldris desktop app."));
  console::outln();
  console::outln("  To start: Open Keldris > SSH Agent > Start");
  console::outln("  Socket:   " + socket);
  console::outln();
  console::outln("  Set this environment variable to use the agent:");
  console::outln();
  console::outln("  " + cyan("$env:SSH_AUTH_SOCK = \"" + socket + "\"") + "  (PowerShell)");
  console::outln("  " + cyan("export SSH_AUTH_SOCK=\"" + socket + "\"") + "  (Git Bash)");
  console::outln();
  console::outln("  Then verify with: " + cyan("ssh-add -l"));
  return {};
}

// Prints guidance only and always succeeds, whether or not the app or its folder exists.
Outcome stop() {
  console::outln(console::warning_line("SSH Agent is managed by the Keldris desktop app."));
  console::outln("  To stop: Open Keldris > SSH Agent > Stop");
  console::outln();
  console::outln("  The agent automatically stops when you close the Keldris app.");
  return {};
}

// Checks presence without app_present(), so a missing app folder does not stop it. It prints
// whatever it finds and always returns success; Running means only that desktop_app_present() is
// true.
Outcome agent_status() {
  const bool present = checks::desktop_app_present();
  // socket is used only to decide the NotSet hint, while socket_text is what gets printed.
  const auto socket = checks::ssh_agent_socket();
  const std::string socket_text = console::terminal_safe(checks::ssh_agent_socket_text());
  console::out(title_box(kBoxWidth, kTitleIndent, "SSH Agent Status"));
  console::outln();
  console::outln("  Status:  " + (present ? console::paint(console::kGreen, "● Running")
                                          : console::paint(console::kRed, "● Stopped")));
  console::outln("  Socket:  " + socket_text);
  console::outln();
  // The state is read from SSH_AUTH_SOCK here, and the if-initialiser keeps sock scoped to the
  // switch.
  switch (auto sock = checks::ssh_auth_sock_state(); sock.state) {
    case AuthSock::Matches:
      console::outln("  " + console::success_line("SSH_AUTH_SOCK is correctly set"));
      break;
    case AuthSock::Elsewhere:
      console::outln("  " + console::warning_line("SSH_AUTH_SOCK is set to a different path:"));
      // The current value comes from the environment, so it is escaped before printing, like the
      // expected path.
      console::outln("    Current: " + console::terminal_safe(sock.value));
      console::outln("    Expected: " + socket_text);
      break;
    case AuthSock::NotSet:
      console::outln("  " + console::warning_line("SSH_AUTH_SOCK is not set"));
      // Without a known socket there is no command worth suggesting.
      if (socket) console::outln("    Run: export SSH_AUTH_SOCK=\"" + socket_text + "\"");
      break;
  }
  return {};
}

// Same presence check as start(). Past it, it only prints guidance, since no key is read here.
Outcome list_keys() {
  const auto present = app_present();
  if (!present) return std::unexpected(present.error());
  if (!*present) {
    return std::unexpected(console::failed(console::failure_line("Keldris app is not running.") +
                                           "\n  Launch the desktop app to list agent keys.\n"));
  }
  console::out(title_box(kBoxWidth, kTitleIndent, "SSH Agent Keys"));
  console::outln();
  console::outln("  Key listing requires the Keldris app to be running");
  console::outln("  with the SSH agent enabled.");
  console::outln();
  console::outln("  Use " + cyan("ssh-add -l") + " to list keys via the agent protocol.");
  console::outln("  Use the Keldris desktop app to manage which keys");
  console::outln("  are enabled for the SSH agent.");
  return {};
}

}  // namespace

Outcome ssh(const args::SshCommands& a) {
  // Each alternative is matched by its decayed type, and the last branch takes whatever is left. A
  // new SshCommands alternative would therefore run list_keys() unless a branch is added for it.
  return std::visit([](const auto& sub) {
    using T = std::decay_t<decltype(sub)>;
    if constexpr (std::is_same_v<T, args::SshStart>) return start();
    else if constexpr (std::is_same_v<T, args::SshStop>) return stop();
    else if constexpr (std::is_same_v<T, args::SshStatus>) return agent_status();
    else return list_keys();
  }, a);
}

}  // namespace keld::commands
