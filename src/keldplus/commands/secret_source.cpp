#include "keldplus/commands/secret_source.hpp"

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/workspace.hpp"

namespace keldplus::commands {

std::optional<SecretList> fetch_agent_share_secrets(std::string_view project,
                                                    const std::optional<std::string>& token,
                                                    ProgressTo progress) {
  if (!token) {
    console::errln(console::failure_line("Agent token required. Set KELDRIS_TOKEN environment variable"));
  } else if (!has_agent_token_form(*token)) {
    console::errln(console::failure_line("Invalid or expired agent token"));
  } else {
    const std::string line = console::info_line("Fetching secrets from Agent Share for project '" +
                                                console::terminal_safe(project) + "'...");
    if (progress == ProgressTo::Out) {
      console::outln(line);
    } else {
      console::errln(line);
    }
  }
  return std::nullopt;
}

bool uses_agent_share(bool agent_share, const std::optional<std::string>& token) {
  return agent_share || token.has_value();
}

std::optional<SecretList> fetch_project_secrets(std::string_view project, bool agent_share,
                                                const std::optional<std::string>& token,
                                                ProgressTo progress) {
  if (uses_agent_share(agent_share, token))
    return fetch_agent_share_secrets(project, token, progress);
  return get_secrets_from_app(project, progress);
}

}  // namespace keldplus::commands
