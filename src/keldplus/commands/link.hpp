#pragma once
// keldplus's link to the desktop application: a fixed list of loopback ports, no token line, one
// GetSecrets request and one reply line. Failures are reported here and leave the caller with no
// list, so that a command can tell "the fetch failed" from "the project has no secrets".

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app_link/client.hpp"
#include "app_link/messages.hpp"
#include "console/output.hpp"
#include "platform/tcp.hpp"

namespace keldplus::commands {

inline constexpr std::array<std::uint32_t, 4> kDesktopAppPorts = {1420, 18181, 18182, 18183};

using SecretList = app_link::TextPairs;

struct DesktopConnection {
  platform::TcpStream stream;
  std::uint32_t port = 0;
};

// The first of the ports that accepts a connection on 127.0.0.1, in order; nothing when none
// does. Nothing is sent.
std::optional<DesktopConnection> connect_desktop_app();

// Asks the desktop application for the project's secrets. Prints the "Fetched" line on success
// (where `progress` says: standard error when standard output carries the command's own data)
// and the failure lines otherwise; nothing when the fetch failed.
std::optional<SecretList> get_secrets_from_app(std::string_view project_id,
                                               console::NotesTo progress = console::NotesTo::Out,
                                               app_link::ReplyTimeLimits limits = {});

}  // namespace keldplus::commands
