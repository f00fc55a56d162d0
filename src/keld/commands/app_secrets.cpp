#include "keld/commands/app_secrets.hpp"

#include <string>

#include "app_link/client.hpp"
#include "app_link/connection_info.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"

namespace keld::commands {
namespace {

enum class NotRunningHelp { WithGuide, Short };

[[noreturn]] void not_running(NotRunningHelp help) {
  std::string text = console::failure_line("Keldris app is not running.") +
                     "\n\nTo use the CLI:\n1. Launch the Keldris desktop app\n2. Unlock your vault\n"
                     "3. Try this command again\n";
  if (help == NotRunningHelp::WithGuide) text += "\nRun 'keld guide' for more help.\n";
  console::err(text);
  console::exit(1);
}

app_link::ConnectionInfo connection_info(NotRunningHelp help) {
  auto info = app_link::read_connection_info();
  if (info) return *info;
  using F = app_link::InfoFailure;
  switch (info.error().failure) {
    case F::NoAppFolder: console::fatal("Could not find config dir");
    case F::Missing: not_running(help);
    case F::Unreadable: console::fatal("Failed to read connection info", info.error().detail);
    case F::NotJson: console::fatal("Invalid connection info", info.error().detail);
    case F::InvalidPort: console::fatal("Invalid port");
    case F::InvalidToken: console::fatal("Invalid token");
  }
  console::fatal("Invalid connection info");
}

app_link::TextPairs ask(const app_link::AppRequest& request, NotRunningHelp help) {
  const auto info = connection_info(help);
  auto response = app_link::exchange(info, request);
  if (!response) {
    const auto& e = response.error();
    using F = app_link::ExchangeFailure;
    switch (e.failure) {
      case F::ConnectFailed:
        console::err(console::failure_line("Could not connect to Keldris app.") +
                     "\n\nMake sure the desktop app is running and unlocked.\n");
        console::exit(1);
      case F::ForeignPeer:
        console::errln(console::failure_line(e.detail));
        console::exit(1);
      case F::SendFailed:
      case F::ReceiveFailed: console::fatal(e.detail);
      case F::InvalidResponse: console::fatal("Invalid response from server", e.detail);
    }
  }
  if (auto* secrets = std::get_if<app_link::response::Secrets>(&response->message)) {
    return std::move(secrets->pairs);
  }
  if (auto* error = std::get_if<app_link::response::Error>(&response->message)) {
    console::errln(console::failure_line("Error from Keldris: " + console::terminal_safe(error->message)));
    console::exit(1);
  }
  console::errln(console::failure_line("Unexpected response from server"));
  console::exit(1);
}

}  // namespace

app_link::TextPairs fetch_secrets(std::string_view project) {
  return ask({app_link::request::GetSecrets{std::string(project)}}, NotRunningHelp::WithGuide);
}

app_link::TextPairs fetch_secrets_for_env(std::string_view project, std::string_view env) {
  return ask({app_link::request::GetSecretsByBranch{std::string(project), std::string(env)}},
             NotRunningHelp::Short);
}

}  // namespace keld::commands
