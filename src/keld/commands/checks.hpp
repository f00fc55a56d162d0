#pragma once
// The installation checks behind keld health and keld doctor, and the facts about the desktop
// application that ssh and doctor share. The checks print nothing and never fail: every problem
// is an unhealthy result.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keld::checks {

struct CheckResult {
  bool healthy = false;
  std::string message;
  std::vector<std::string> details;
};

CheckResult check_desktop_app();
CheckResult check_database();
CheckResult check_configuration();
CheckResult check_system();

// The SSH agent section of doctor.
CheckResult check_ssh_agent();

// Whether the desktop application counts as running: its connection_info.json exists. Its content
// is not read.
bool desktop_app_present();

// The socket the desktop application's SSH agent listens on, inside its folder; nothing when the
// app-data folder cannot be found.
std::optional<std::filesystem::path> ssh_agent_socket();
// The socket as shown to a user, with a stand-in when it cannot be located.
std::string ssh_agent_socket_text();

// How SSH_AUTH_SOCK relates to the agent's socket. A value that is not valid UTF-8 counts as
// not set.
enum class AuthSock { Matches, Elsewhere, NotSet };
struct AuthSockState {
  AuthSock state = AuthSock::NotSet;
  std::string value;
};
AuthSockState ssh_auth_sock_state();

// A path for display: bytes that are not valid UTF-8 become U+FFFD (text::to_utf8_lossy), so the
// text can be printed and written into JSON.
std::string display_path(const std::filesystem::path& path);

}  // namespace keld::checks
