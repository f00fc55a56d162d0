// keldplus's exchange with the desktop application: the first loopback port that accepts, taken
// only when a program of the same user holds its other end, one GetSecrets request and one reply
// line; the "Fetched" line or each failure's lines are printed here.

#include "keldplus/commands/link.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "platform/os_error.hpp"
#include "text/utf8.hpp"

namespace keldplus::commands {
namespace {

void communication_failure(std::string_view detail) {
  console::errln(console::failure_line("Failed to communicate with desktop app: " +
                                       console::terminal_safe(detail)));
}

}  // namespace

std::optional<DesktopConnection> connect_desktop_app() {
  for (std::uint32_t port : kDesktopAppPorts) {
    auto stream = platform::connect_loopback(port);
    if (stream) return DesktopConnection{std::move(*stream), port};
  }
  return std::nullopt;
}

std::optional<SecretList> get_secrets_from_app(std::string_view project_id,
                                               console::NotesTo progress,
                                               app_link::ReplyTimeLimits limits) {
  auto connection = connect_desktop_app();
  if (!connection) {
    console::errln(console::warning_line("Keldris desktop app is not running"));
    console::errln("   Please start the desktop app to use this feature");
    return std::nullopt;
  }
  platform::TcpStream& stream = connection->stream;

  // Any local user can listen on these ports. What comes back becomes the environment of the
  // programs we start and the content of files we write, so only a program of our own user may
  // answer.
  if (auto refusal = app_link::refusal_of_peer(platform::peer_owner(stream), connection->port)) {
    communication_failure(*refusal);
    return std::nullopt;
  }
  if (!text::is_valid_utf8(project_id)) {
    communication_failure("the project identifier is not valid UTF-8");
    return std::nullopt;
  }

  const std::string request = app_link::AppRequest{app_link::request::GetSecrets{std::string(project_id)}}.to_json();
  // The request and its line feed go as two sends, as the service reads them.
  for (std::string_view piece : {std::string_view(request), std::string_view("\n")}) {
    if (auto ec = stream.send_all(piece)) {
      communication_failure(platform::os_error_text(ec));
      return std::nullopt;
    }
  }

  auto line = app_link::read_reply_line(stream, app_link::kMaxReplyLine, limits);
  stream.close();
  if (!line) {
    communication_failure(line.error().detail);
    return std::nullopt;
  }
  if (line->empty()) {
    communication_failure("Connection closed");
    return std::nullopt;
  }
  auto response = app_link::AppResponse::from_json(*line);
  if (!response) {
    communication_failure(response.error());
    return std::nullopt;
  }

  return std::visit(
      [&](auto& message) -> std::optional<SecretList> {
        using T = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<T, app_link::response::Secrets>) {
          const std::string fetched = console::success_line(
              "Fetched " + std::to_string(message.pairs.size()) + " secrets from project '" +
              console::terminal_safe(project_id) + "'");
          console::noteln(progress, fetched);
          return std::move(message.pairs);
        } else if constexpr (std::is_same_v<T, app_link::response::Error>) {
          console::errln(console::failure_line("Desktop app error: " + console::terminal_safe(message.message)));
          return std::nullopt;
        } else {
          console::errln(console::failure_line("Unexpected response from desktop app"));
          return std::nullopt;
        }
      },
      response->message);
}

}  // namespace keldplus::commands
