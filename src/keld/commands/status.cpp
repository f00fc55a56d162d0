// keld status: whether the desktop application is reachable on the port its connection file
// names. It reports on standard output whatever the result, and ends with 1 when it is not.

#include <string>

#include "app_link/client.hpp"
#include "app_link/connection_info.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/commands.hpp"
#include "platform/tcp.hpp"

namespace keld::commands {
namespace {

// status reports its failures on standard output, like its success.
std::unexpected<console::Failure> fail(const std::string& text) {
  console::out(text);
  return std::unexpected(console::failed());
}

}  // namespace

Outcome status() {
  // Only the port matters here: status tells whether anything listens, not whether the token
  // would be accepted.
  auto document = app_link::read_connection_document();
  if (!document) {
    using F = app_link::InfoFailure;
    switch (document.error().failure) {
      case F::NoAppFolder: return std::unexpected(console::fatal_stop("Could not find config dir"));
      case F::Missing:
        return fail(console::failure_line("Keldris app is not running") +
             "\n  Please launch the desktop application first.\n");
      case F::Unreadable: return fail(console::failure_line("Could not read connection info") + "\n");
      default: return fail(console::failure_line("Invalid connection info") + "\n");
    }
  }
  const auto port = app_link::port_or_zero(*document);
  auto stream = platform::connect_loopback(port);
  if (!stream) {
    return fail(console::warning_line("Connection info found but app not responding") +
         "\n  Try restarting the Keldris desktop app.\n");
  }
  // What listens may be another user's program, which a request would refuse to talk to.
  if (auto refusal = app_link::refusal_of_peer(platform::peer_owner(*stream), port)) {
    return fail(console::failure_line(*refusal) + "\n");
  }
  stream->close();
  console::out(console::success_line("Connected to Keldris (port " + std::to_string(port) + ")") +
               "\n  Ready to inject secrets!\n");
  return {};
}

}  // namespace keld::commands
