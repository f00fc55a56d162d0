// Fetching a project's secrets from the desktop application for run, export and diff: the
// connection file read, the exchange over loopback, and each way that fails turned into the
// command's own report ("Keldris app is not running." with what to do) or its fatal stop.

#include "keld/commands/app_secrets.hpp"

#include <string>

#include "app_link/client.hpp"
#include "app_link/connection_info.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"

namespace keld::commands {
namespace {

// WithGuide is the flavour used by fetch_secrets (run, export). Short is used by
// fetch_secrets_for_env (diff).
enum class NotRunningHelp { WithGuide, Short };

// An ordinary failure, not a fatal stop. The report gives three numbered steps, and only the
// WithGuide flavour adds the pointer to 'keld guide'.
console::Failure not_running(NotRunningHelp help) {
  std::string text = console::failure_line("Keldris app is not running.") +
                     "\n\nTo use the CLI:\n1. Launch the Keldris desktop app\n2. Unlock your vault\n"
                     "3. Try this command again\n";
  if (help == NotRunningHelp::WithGuide) text += "\nRun 'keld guide' for more help.\n";
  return console::failed(std::move(text));
}

// Only a missing connection file is read as "app not running". Every other problem with the file
// is a fatal stop, and only Unreadable and NotJson carry the reader's detail.
console::Failure info_failure(const app_link::InfoError& error, NotRunningHelp help) {
  using F = app_link::InfoFailure;
  switch (error.failure) {
    case F::NoAppFolder: return console::fatal_stop("Could not find config dir");
    case F::Missing: return not_running(help);
    case F::Unreadable: return console::fatal_stop("Failed to read connection info", error.detail);
    case F::NotJson: return console::fatal_stop("Invalid connection info", error.detail);
    case F::InvalidPort: return console::fatal_stop("Invalid port");
    case F::InvalidToken: return console::fatal_stop("Invalid token");
  }
  // Reached only for a failure value outside the listed enumerators.
  return console::fatal_stop("Invalid connection info");
}

// A refused connection becomes an ordinary failure with advice. A peer that is foreign or
// unidentified fails with the exchange's own detail. Send, receive and malformed-response errors
// stop fatally.
console::Failure exchange_failure(const app_link::ExchangeError& e) {
  using F = app_link::ExchangeFailure;
  switch (e.failure) {
    case F::ConnectFailed:
      return console::failed(console::failure_line("Could not connect to Keldris app.") +
                             "\n\nMake sure the desktop app is running and unlocked.\n");
    case F::ForeignPeer:
    case F::UnknownPeer: return console::failed(console::failure_line(e.detail) + "\n");
    case F::SendFailed:
    case F::ReceiveFailed: return console::fatal_stop(e.detail);
    case F::InvalidResponse: return console::fatal_stop("Invalid response from server", e.detail);
  }
  return console::fatal_stop("Invalid response from server");
}

// Reads the connection info, exchanges the request, then sorts the reply: pairs are moved out as
// the result, an Error from the application becomes a failure, and any other message type is
// "Unexpected response".
SecretsResult ask(const app_link::AppRequest& request, NotRunningHelp help) {
  const auto info = app_link::read_connection_info();
  if (!info) return std::unexpected(info_failure(info.error(), help));
  auto response = app_link::exchange(*info, request);
  if (!response) return std::unexpected(exchange_failure(response.error()));
  if (auto* secrets = std::get_if<app_link::response::Secrets>(&response->message)) {
    return std::move(secrets->pairs);
  }
  if (auto* error = std::get_if<app_link::response::Error>(&response->message)) {
    // The application's message is passed through terminal_safe before it is printed.
    return std::unexpected(console::failed(
        console::failure_line("Error from Keldris: " + console::terminal_safe(error->message)) + "\n"));
  }
  return std::unexpected(console::failed(console::failure_line("Unexpected response from server") + "\n"));
}

}  // namespace

// The run and export path: the whole project, with the longer not-running advice.
SecretsResult fetch_secrets(std::string_view project) {
  return ask({app_link::request::GetSecrets{std::string(project)}}, NotRunningHelp::WithGuide);
}

// The diff path, one environment at a time, with the short not-running advice.
SecretsResult fetch_secrets_for_env(std::string_view project, std::string_view env) {
  return ask({app_link::request::GetSecretsByBranch{std::string(project), std::string(env)}},
             NotRunningHelp::Short);
}

}  // namespace keld::commands
