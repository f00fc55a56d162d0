// keldplus export: fetches a project's secrets and writes them in the chosen format to standard
// output or to -o's file (0600, replaced whole). A failed fetch writes nothing, and the Agent
// Share workspace hands out no secrets here: both end with 1. With the secrets on standard output
// the lines for a person go to standard error.

#include <string>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "keldplus/commands/secret_output.hpp"
#include "keldplus/commands/secret_source.hpp"
#include "platform/os_error.hpp"

namespace keldplus::commands {
namespace {

constexpr unsigned kSecretFileMode = 0600;

}  // namespace

Outcome export_secrets(const args::Export& a) {
  // With the secrets on standard output (no -o, or -o /dev/stdout), the lines for a person stay
  // out of the data: they go to standard error.
  const console::NotesTo notes =
      a.output ? console::notes_beside(*a.output) : console::NotesTo::Err;
  const bool agent_share = uses_agent_share(a.agent_share, a.token);
  const auto secrets = fetch_project_secrets(a.project, a.agent_share, a.token, notes);
  // A failed fetch writes nothing: a file that held secrets must not be emptied because the
  // desktop application was closed. Its failure lines have said why.
  if (!secrets && !agent_share) return std::unexpected(console::failed());
  // The workspace hands out no secrets here: after its "Fetching" line (or a refused token) that
  // alone would not explain status 1.
  if (agent_share) {
    return reported_failure("Agent Share gave no secrets for project '" + terminal_safe(a.project) +
                            "'; nothing was exported");
  }

  const auto text = format_secrets(*secrets, kExportFormatNames[static_cast<std::size_t>(a.format)]);
  if (!text) return reported_failure(text.error());

  if (!a.output) {
    console::out(*text + "\n");
    return {};
  }
  // A path that cannot be written is a failure of the command, as for inject, not a fatal stop.
  if (auto ec = console::write_output_file(*a.output, *text, kSecretFileMode, /*force_mode=*/true)) {
    return reported_failure("Failed to write " + terminal_safe(*a.output) + ": " +
                            terminal_safe(platform::os_error_text(ec)));
  }
  console::noteln(notes, console::success_line("Exported " + std::to_string(secrets->size()) +
                                               " secrets to " + terminal_safe(*a.output)));
  return {};
}

}  // namespace keldplus::commands
