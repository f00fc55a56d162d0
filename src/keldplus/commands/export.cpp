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
  // With the secrets on standard output, the progress lines stay out of the data.
  const ProgressTo progress = a.output ? ProgressTo::Out : ProgressTo::Err;
  const auto secrets = fetch_project_secrets(a.project, a.agent_share, a.token, progress);
  // A failed fetch writes nothing: a file that held secrets must not be emptied because the
  // desktop application was closed.
  if (!secrets) {
    // The desktop application's failures have said why; the workspace ends with nothing after
    // its "Fetching" line (or a refused token), which alone would not explain status 1.
    if (!uses_agent_share(a.agent_share, a.token)) return std::unexpected(console::failed());
    return reported_failure("Agent Share gave no secrets for project '" + terminal_safe(a.project) +
                            "'; nothing was exported");
  }

  const auto text = format_secrets(*secrets, kExportFormatNames[static_cast<std::size_t>(a.format)]);
  if (!text) return reported_failure(text.error());

  if (!a.output) {
    console::out(*text + "\n");
    return {};
  }
  if (auto ec = console::write_output_file(*a.output, *text, kSecretFileMode, /*force_mode=*/true)) {
    return std::unexpected(console::fatal_stop("Failed to write file", platform::os_error_text(ec)));
  }
  console::outln(console::success_line("Exported " + std::to_string(secrets->size()) +
                                       " secrets to " + terminal_safe(*a.output)));
  return {};
}

}  // namespace keldplus::commands
