/*
 * Starts the user's command with the fetched secrets passed to it, after printing how many secrets
 * were loaded, and turns the child's exit status into the outcome. `command` must not be empty,
 * since its first element is the program and the rest are its arguments.
 */
#include "launch/run_with_secrets.hpp"

#include "console/marks.hpp"
#include "text/terminal_safe.hpp"

namespace launch {

console::Outcome run_with_secrets(std::string_view project, const std::vector<std::string>& command,
                                  const platform::EnvPairs& secrets) {
  console::out(console::success_line("Loaded " + std::to_string(secrets.size()) +
                                     " secrets from project '" + text::terminal_safe(project) +
                                     "'") +
               "\n\n");
  // Flushes before starting the child so that the banner appears ahead of the child's own output.
  console::flush_out();
  const std::vector<std::string> arguments(command.begin() + 1, command.end());
  auto status = platform::run_inheriting(command.front(), arguments, secrets);
  if (!status)
    return std::unexpected(console::fatal_stop("Failed to execute command", status.error().text));
  // A non-zero exit, say 3, is passed on as Failure{3} with no message.
  if (*status != 0) return std::unexpected(console::Failure{*status, {}});
  return {};
}

}  // namespace launch
