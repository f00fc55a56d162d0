// The checks of keld health and keld doctor (desktop application, database file, SSH agent,
// project configuration, system) and the desktop-application facts that ssh shares. Each check
// looks and reports; none prints, changes anything or fails.

#include "keld/commands/checks.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "app_link/client.hpp"
#include "app_link/connection_info.hpp"
#include "platform/app_data.hpp"
#include "platform/files.hpp"
#include "platform/tcp.hpp"
#include "platform/environment.hpp"
#include "platform/os_error.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace keld::checks {
namespace {

constexpr std::string_view kSshAgentSocketFile = "ssh-agent.sock";
constexpr std::string_view kDatabaseFile = "keldris.db";
constexpr std::string_view kProjectFile = ".keldris.toml";

std::optional<std::string> working_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return display_path(cwd);
}

}  // namespace

std::string display_path(const std::filesystem::path& path) { return text::to_utf8_lossy(path.native()); }

bool desktop_app_present() {
  auto path = app_link::connection_info_path();
  return path && platform::path_exists(*path);
}

std::optional<std::filesystem::path> ssh_agent_socket() {
  auto folder = platform::app_folder();
  if (!folder) return std::nullopt;
  return *folder / kSshAgentSocketFile;
}

std::string ssh_agent_socket_text() {
  auto socket = ssh_agent_socket();
  return socket ? display_path(*socket) : "(unknown: could not find config dir)";
}

AuthSockState ssh_auth_sock_state() {
  auto value = platform::get_env("SSH_AUTH_SOCK");
  if (!value || !text::is_valid_utf8(*value)) return {};
  auto socket = ssh_agent_socket();
  const bool same = socket && socket->native() == *value;
  return {same ? AuthSock::Matches : AuthSock::Elsewhere, *value};
}

CheckResult check_ssh_agent() {
  CheckResult r;
  r.details.push_back("Socket: " + ssh_agent_socket_text());
  switch (auto sock = ssh_auth_sock_state(); sock.state) {
    case AuthSock::Matches: r.details.push_back("SSH_AUTH_SOCK correctly configured"); break;
    case AuthSock::Elsewhere: r.details.push_back("SSH_AUTH_SOCK points elsewhere: " + sock.value); break;
    case AuthSock::NotSet: r.details.push_back("SSH_AUTH_SOCK not set"); break;
  }
  r.healthy = desktop_app_present();
  r.message = r.healthy ? "Running" : "Not running";
  return r;
}

CheckResult check_desktop_app() {
  auto document = app_link::read_connection_document();
  if (!document) {
    switch (document.error().failure) {
      case app_link::InfoFailure::NoAppFolder:
        return {false, "Could not find config directory", {}};
      case app_link::InfoFailure::Missing:
        return {false, "Desktop app not running", {"Connection info file not found"}};
      case app_link::InfoFailure::NotJson:
        return {false, "Invalid connection info", {document.error().detail}};
      default:
        return {false, "Could not read connection info", {document.error().detail}};
    }
  }
  // Only whether something listens: nothing is sent, and the token is not used.
  const std::uint64_t port = app_link::port_or_zero(*document);
  auto stream = platform::connect_loopback(port);
  if (!stream) return {false, "Connection failed", {stream.error().text}};
  // Another user's program on the port (or one whose owner cannot be told) is not taken for the
  // application: a request would refuse it.
  if (auto refusal = app_link::refusal_of_peer(platform::peer_owner(*stream), port)) return {false, *refusal, {}};
  return {true, "Connected (port " + std::to_string(port) + ")", {}};
}

CheckResult check_database() {
  auto folder = platform::app_folder();
  if (!folder) return {false, "Could not find data directory", {}};
  const auto path = *folder / kDatabaseFile;
  if (!platform::path_exists(path)) return {false, "Database file not found", {"Expected at: " + display_path(path)}};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {false, "Database not accessible", {platform::os_error_text(errno)}};
  }
  // A folder of that name counts as an empty file, as it would on the desktop's own platform.
  const std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  const double megabytes = std::ldexp(static_cast<double>(size), -20);
  return {true, fmt::format("Accessible ({:.2f} MB)", megabytes), {"Path: " + display_path(path)}};
}

CheckResult check_configuration() {
  CheckResult r;
  if (platform::path_exists(kProjectFile)) r.details.emplace_back("Found .keldris.toml");
  auto folder = platform::app_folder();
  if (!folder) {
    r.healthy = true;
  } else if (platform::path_exists(*folder)) {
    r.details.push_back("Config directory: " + display_path(*folder));
    r.healthy = true;
  } else {
    r.details.emplace_back("Config directory missing");
  }
  r.message = r.healthy ? "Valid" : "Issues found";
  return r;
}

CheckResult check_system() {
  CheckResult r{true, "OK", {"Platform: Linux"}};
  if (auto cwd = working_directory()) r.details.push_back("Working directory: " + *cwd);
  return r;
}

}  // namespace keld::checks

