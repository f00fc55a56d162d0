#pragma once
// What the workspace commands share: the display mask of secret values, time-based short
// identifiers, the "[y/N]" confirmation, the optional agent-token check and the liveness probe of
// the desktop application.

#include <optional>
#include <string>
#include <string_view>

namespace keldplus::commands {

// What every --copy says: nothing in this program touches the clipboard.
inline constexpr std::string_view kNothingCopied = "Not copied: keldplus does not use the clipboard";

// "****" for a value under 12 bytes; otherwise its first two and last two characters around
// "****", cut at character boundaries. A value of fewer than 8 characters (or not UTF-8) is all
// asterisks too: four shown characters would give most of it away.
std::string mask_value(std::string_view value);

// The first 8 lower-case hexadecimal digits of the Unix time in milliseconds.
std::string short_id();

// Asks "? <question> [y/N] " on standard output and reads one answer line; true only for "y" or
// "Y" (white space around it ignored).
bool confirm_action(std::string_view question);

// At least 32 bytes, beginning with the agent-token prefix (letter case counts).
bool has_agent_token_form(std::string_view token);

// True when the command may go on: no token, or one of the agent-token form. Otherwise the
// refusal has been printed.
bool check_optional_agent_token(const std::optional<std::string>& token);

// True when the desktop application accepts a connection; nothing is sent. A listener of another
// user (or of one that cannot be told) is not the application: the refusal is printed and the
// answer is false.
bool probe_desktop_app();

}  // namespace keldplus::commands
