// Choosing where run, export and inject fetch from (Agent Share or the desktop application) and
// reporting the fetch; nothing comes back when it failed.

#include "keldplus/commands/secret_source.hpp"

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/workspace.hpp"

namespace keldplus::commands {

// A missing token is checked before the token's form, so each failure prints its own line;
// KELDRIS_TOKEN is only named in the message and is not read here.
std::optional<SecretList> fetch_agent_share_secrets(std::string_view project,
                                                    const std::optional<std::string>& token,
                                                    console::NotesTo progress) {
  if (!token) {
    console::errln(console::failure_line("Agent token required. Set KELDRIS_TOKEN environment variable"));
    return std::nullopt;
  }
  if (!has_agent_token_form(*token)) {
    console::errln(console::failure_line("Invalid or expired agent token"));
    return std::nullopt;
  }
  // The project name goes through console::terminal_safe before it joins the progress line, which
  // is sent to the sink chosen by progress.
  console::noteln(progress, console::info_line("Fetching secrets from Agent Share for project '" +
                                               console::terminal_safe(project) + "'..."));
  return SecretList{};
}

// A token alone selects Agent Share even without the flag, so a given token is never passed over
// in favour of the desktop application.
bool uses_agent_share(bool agent_share, const std::optional<std::string>& token) {
  return agent_share || token.has_value();
}

std::optional<SecretList> fetch_project_secrets(std::string_view project, bool agent_share,
                                                const std::optional<std::string>& token,
                                                console::NotesTo progress) {
  if (uses_agent_share(agent_share, token))
    return fetch_agent_share_secrets(project, token, progress);
  return get_secrets_from_app(project, progress);
}

}  // namespace keldplus::commands
