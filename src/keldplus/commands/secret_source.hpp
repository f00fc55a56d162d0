#pragma once
// Where run, export and inject take a project's secrets from: the Agent Share workspace (asked
// for with --agent-share or a token) or the desktop application. Either way nothing comes back
// when the fetch failed, so a failure is never mistaken for a project without secrets.

#include <optional>
#include <string>
#include <string_view>

#include "console/output.hpp"
#include "keldplus/commands/link.hpp"

namespace keldplus::commands {

// Checks the token's form and announces the fetch. The workspace hands out no secrets here: a
// token of the agent-token form gives an empty list; no token, or one of another form, is a
// failure (its failure line said so) and gives nothing.
std::optional<SecretList> fetch_agent_share_secrets(
    std::string_view project, const std::optional<std::string>& token,
    console::NotesTo progress = console::NotesTo::Out);

// Whether the secrets come from the Agent Share workspace: `agent_share` is set or a token is
// present.
bool uses_agent_share(bool agent_share, const std::optional<std::string>& token);

// fetch_agent_share_secrets when uses_agent_share(), else the desktop application. Nothing when
// the fetch failed; its lines have said why.
std::optional<SecretList> fetch_project_secrets(std::string_view project, bool agent_share,
                                                const std::optional<std::string>& token,
                                                console::NotesTo progress = console::NotesTo::Out);

}  // namespace keldplus::commands
